// Opens every page of two galleries built with the starter templates, the demo project's and
// one that fotolist-build --new-project makes from a folder of photos (enough of them for a
// theme of two pages), in headless Chromium at a phone size (390x844 at 2x), a tablet
// (768x1024 at 2x), a laptop (1366x768 at 1x), a desktop (1920x1080 at 1x) and the narrowest
// phone (320x568 at 2x), light and dark, and fails on what a visitor would meet: a broken link
// or picture, a console or page error, a missing viewport declaration, sideways scrolling, a
// large picture bigger than the window or filling less than 85 % of it (phone and desktop), a
// picture page whose caption and pager need scrolling on the laptop, a blurry thumbnail on a
// 2x screen, a keyboard order that skips or scrambles the links, focus that cannot be seen,
// an accessibility rule axe-core finds broken (phone and laptop). Besides: each kind of page
// opened for the first time over Chromium's Slow 4G profile from a local web server must not
// move as it loads (CLS below 0.02); the arrow keys, Escape and a swipe on a picture page must
// reach its neighbours and its theme; and the HTML validator (vnu.jar, with the machine's
// Java) must find no error on any page. The figures of the first visits (CLS, LCP, bytes) and
// the counts of axe violations and validator errors are printed for each kind of page.
//
//   node check.mjs --builder BIN --demo DEMO.kpg --scratch DIR [--chromium BIN] [--shots DIR]
//                  [--java BIN]
//
// With --shots, screenshots of the list page, a theme page and a picture page at each size
// and colour scheme go to DIR.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { pathToFileURL, fileURLToPath } from 'node:url';
import puppeteer, { PredefinedNetworkConditions } from 'puppeteer-core';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const vnuJar = path.join(path.dirname(require.resolve('vnu-jar/package.json')), 'build/dist/vnu.jar');

const args = {};
for (let i = 2; i < process.argv.length; i += 2)
  args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['builder', 'demo', 'scratch']) {
  if (!args[required]) {
    console.error(`check.mjs: --${required} is missing`);
    process.exit(2);
  }
}

// fill: the picture of a picture page must fill 85 % of the window's width or height; axe:
// the accessibility rules are checked; whole: the caption and the pager fit with the picture;
// layoutOnly: a size between the others, whose Tab order theirs already holds.
const screens = [
  { name: 'phone', width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true, fill: true, axe: true },
  { name: 'tablet', width: 768, height: 1024, deviceScaleFactor: 2, isMobile: true, hasTouch: true, layoutOnly: true },
  { name: 'laptop', width: 1366, height: 768, deviceScaleFactor: 1, isMobile: false, hasTouch: false, axe: true, whole: true },
  { name: 'desktop', width: 1920, height: 1080, deviceScaleFactor: 1, isMobile: false, hasTouch: false, fill: true, layoutOnly: true },
  // The narrowest phones still in use: nothing may scroll sideways there either.
  { name: 'small phone', width: 320, height: 568, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
];
const schemes = ['light', 'dark'];

const failures = [];
const fail = (where, what) => failures.push(`${where}: ${what}`);

function run(program, programArgs) {
  try {
    return execFileSync(program, programArgs, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    console.error(`${program} ${programArgs.join(' ')} failed (exit code ${error.status}):\n${error.stderr}`);
    process.exit(1);
  }
}

// The demo project built into the scratch folder (its own output folder stays untouched).
function buildDemo(scratch) {
  const project = path.join(scratch, 'demo.kpg');
  const output = path.join(scratch, 'demo-gallery');
  // The project file is code page 1251: its bytes are kept as they are, only the output
  // folder's line is written anew.
  const bytes = fs.readFileSync(args.demo).toString('latin1');
  if (!/^ProjectPath=.*$/m.test(bytes))
    throw new Error(`${args.demo} has no ProjectPath`);
  fs.writeFileSync(project, Buffer.from(bytes.replace(/^ProjectPath=[^\r\n]*/m, `ProjectPath=${output}`), 'latin1'));
  run(args.builder, ['--no-save', '--quiet', project]);
  return output;
}

// A folder of photos as a user has one: photos at the top, a folder of 20 of them (two theme
// pages of 16) and a nested folder, with Russian names; made into a project with albums and
// built.
function buildNewProject(scratch) {
  const photos = path.join(scratch, 'Фото');
  const sources = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../demo/pictures');
  const jpegs = fs.readdirSync(sources).filter((name) => name.endsWith('.jpg')).sort();
  const place = (folder, count) => {
    fs.mkdirSync(folder, { recursive: true });
    for (let i = 0; i < count; ++i)
      fs.copyFileSync(path.join(sources, jpegs[i % jpegs.length]), path.join(folder, `IMG_${i + 1}.jpg`));
  };
  place(photos, 2);
  place(path.join(photos, 'Море'), 20);
  place(path.join(photos, 'Горы', 'Вершины'), 3);
  // A phone's folder: IMG_1.jpg a Live Photo with its motion beside it, and a video turned
  // by a quarter as a phone held upright records it.
  const videos = path.join(path.dirname(fileURLToPath(import.meta.url)), '../data/video');
  fs.copyFileSync(path.join(videos, 'IMG_0001.MOV'), path.join(photos, 'IMG_1.MOV'));
  fs.copyFileSync(path.join(videos, 'turned-cw90.mp4'), path.join(photos, 'IMG_3.mp4'));
  run(args.builder, ['--new-project', photos]);
  // With the themes' albums, so their links on the theme pages are checked too (the demo has
  // none, and its theme pages show none).
  const project = path.join(photos, 'gallery.kpg');
  const bytes = fs.readFileSync(project).toString('latin1');
  if (!/^lvBackCount=/m.test(bytes))
    throw new Error(`${project} has no lvBackCount`);
  fs.writeFileSync(project, Buffer.from(bytes.replace(/^lvBackCount=/m, 'Albums=1\r\nlvBackCount='), 'latin1'));
  run(args.builder, ['--quiet', project]);
  const gallery = path.join(photos, 'gallery');
  for (const album of ['more/more.zip', 'gory-vershiny/gory-vershiny.zip'])
    if (!fs.existsSync(path.join(gallery, album)))
      throw new Error(`no album ${album} in the new project's gallery`);
  const live = pagesIn(gallery).filter((page) => fs.readFileSync(page, 'utf8').includes('<video class="motion"'));
  if (live.length !== 1)
    throw new Error(`${live.length} pages offer a Live Photo's motion, not one`);
  return gallery;
}

// The demo project with its photos under names an attacker or a careless phone would give
// them: a scheme, a host in backslashes, an entity, a space, quotes and signs, a tag; and a
// caption full of tags. Every link of its pages must name a file of the gallery itself.
function buildHostileNames(scratch) {
  const photos = path.join(scratch, 'hostile-photos');
  const output = path.join(scratch, 'hostile-gallery');
  fs.mkdirSync(photos);
  const names = [
    'javascript:alert(1).jpg', 'http:evil.example.jpg', '\\\\evil.example\\x.jpg', 'x\\y.jpg',
    'a&amp;b.jpg', 'IMG 2.jpg', 'it\'s "q" <x> #1?50%~InsertNext~.jpg',
  ];
  let next = 0;
  const bytes = fs.readFileSync(args.demo).toString('latin1')
    .replace(/^ProjectPath=[^\r\n]*/m, `ProjectPath=${output}`)
    .replace(/^PicPath=([^\r\n]*)/gm, (line, source) => {
      const target = path.join(photos, names[next++ % names.length]);
      fs.copyFileSync(source, target);
      return `PicPath=${target}`;
    })
    .replace(/^PicCaption=[^\r\n]*/m, 'PicCaption=Cap ~InsertNavigator~ ~InsertPrior~ ~InsertBack0~ end');
  if (next !== names.length)
    throw new Error(`${args.demo} has ${next} pictures, not ${names.length}`);
  const project = path.join(scratch, 'hostile.kpg');
  fs.writeFileSync(project, Buffer.from(bytes, 'latin1'));
  run(args.builder, ['--no-save', '--quiet', project]);
  return output;
}

// The kind of a starter gallery's page by its name.
const kindOf = (file) => path.basename(file) === 'index.htm' ? 'list'
  : /^theme\d+\.htm$/.test(path.basename(file)) ? 'theme' : 'picture';

function pagesIn(folder) {
  const pages = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && /\.html?$/.test(entry.name))
      pages.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return pages.sort();
}

// Pictures that load lazily are fetched as the reader scrolls to them: each is brought into
// view in turn, and the check goes on once it has loaded (or failed to).
async function loadLazyImages() {
  for (const image of document.querySelectorAll('img[loading="lazy"]')) {
    if (image.complete)
      continue;
    const settled = new Promise((resolve) => {
      image.addEventListener('load', resolve, { once: true });
      image.addEventListener('error', resolve, { once: true });
    });
    image.scrollIntoView();
    await settled;
  }
  window.scrollTo(0, 0);
}

// Everything the page refers to that must exist beside it, and what the check measures.
async function inspectPage() {
  const focusable = [...document.querySelectorAll('a[href], button, input, select, textarea, video[controls], [tabindex]')]
    .filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0); // hidden ones take no focus
  const viewport = document.querySelector('meta[name="viewport"]');
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
  const candidates = (srcset) => (srcset || '').split(',').map((s) => s.trim().split(/\s+/)[0]).filter(Boolean);
  return {
    viewport: viewport ? viewport.getAttribute('content') : null,
    charset: document.characterSet,
    replacement: document.body.innerText.includes('\uFFFD'),
    scrollWidth: document.scrollingElement.scrollWidth,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    references: [
      ...[...document.querySelectorAll('a[href], link[href]')].map((e) => e.href),
      ...[...document.querySelectorAll('img')].flatMap((e) => [e.src, ...candidates(e.getAttribute('srcset')).map((s) => new URL(s, document.baseURI).href)]),
      ...[...document.querySelectorAll('video[poster]')].map((e) => e.poster),
      ...[...document.querySelectorAll('video source[src]')].map((e) => e.src),
    ],
    // A video starts only when the visitor starts it; a Live Photo's motion without sound.
    videos: [...document.querySelectorAll('video')].map((e) => ({
      motion: e.classList.contains('motion'), autoplay: e.autoplay, muted: e.muted, controls: e.controls,
      label: e.getAttribute('aria-label') || '', box: box(e),
    })),
    // naturalWidth is in CSS pixels, the file's own width divided by its srcset density: the
    // file's pixels are those of the file shown, loaded by itself.
    images: await Promise.all([...document.querySelectorAll('img')].map(async (e) => ({
      src: e.getAttribute('src'),
      currentSrc: e.currentSrc,
      complete: e.complete,
      naturalWidth: e.naturalWidth,
      filePixels: await (async () => {
        if (!e.currentSrc) return 0;
        const probe = new Image();
        probe.src = e.currentSrc;
        try { await probe.decode(); } catch { return 0; }
        return probe.naturalWidth;
      })(),
      alt: e.getAttribute('alt'),
      linked: !!e.closest('a'),
      // A picture beside the text of its link says nothing the text does not: alt="" is right.
      linkText: (e.closest('a')?.textContent ?? '').trim(),
      box: box(e),
    }))),
    focusable: focusable.map((e, i) => ({ index: i, text: e.textContent.trim(), rel: e.getAttribute('rel') || '', navigator: !!e.closest('.numbers'), box: box(e) })),
  };
}

async function checkKeyboard(page, where, focusable) {
  // Tab from the top of the page: every link once, in the order of the page, each with an
  // outline while it has the focus.
  await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
  const order = [];
  const press = async () => {
    await page.keyboard.press('Tab');
    return page.evaluate(() => {
      const e = document.activeElement;
      const all = [...document.querySelectorAll('a[href], button, input, select, textarea, video[controls], [tabindex]')].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0);
      const style = getComputedStyle(e);
      return { index: all.indexOf(e), video: e.tagName === 'VIDEO', outline: style.outlineStyle, outlineWidth: parseFloat(style.outlineWidth) };
    });
  };
  let seen = null;
  for (let i = 0; i < focusable.length; ++i) {
    const last = seen;
    seen = await press();
    // A player's own controls (play, the time line, sound, full screen) take the focus one
    // after the other; the browser draws their focus itself.
    for (let k = 0; k < 12 && seen.video && last && seen.index === last.index; ++k)
      seen = await press();
    if (seen.index >= 0 && !seen.video && (seen.outline === 'none' || !(seen.outlineWidth > 0)))
      fail(where, `focus on link ${seen.index} ("${focusable[seen.index].text}") is not visible`);
    order.push(seen.index);
  }
  const expected = focusable.map((f) => f.index);
  if (order.join() !== expected.join())
    fail(where, `Tab goes ${order.join(',')}, the page's order is ${expected.join(',')}`);
  // The page's order is the order a reader sees: along a line to the right, then down.
  for (let i = 1; i < focusable.length; ++i) {
    const a = focusable[i - 1].box;
    const b = focusable[i].box;
    const sameLine = b.top < a.top + a.height / 2 && a.top < b.top + b.height / 2;
    if (sameLine ? b.left < a.left + a.width - 1 : b.top < a.top)
      fail(where, `link ${i} ("${focusable[i].text}") stands ${sameLine ? 'left of' : 'above'} link ${i - 1} ("${focusable[i - 1].text}"), which Tab reaches first`);
  }
  // The neighbour links around the navigator: back, the page numbers, forward.
  const prior = focusable.findIndex((f) => f.rel === 'prev');
  const next = focusable.findIndex((f) => f.rel === 'next');
  const numbers = focusable.filter((f) => f.navigator).map((f) => f.index);
  if (prior >= 0 && next >= 0 && prior > next)
    fail(where, 'the link back comes after the link forward');
  for (const n of numbers) {
    if ((prior >= 0 && n < prior) || (next >= 0 && n > next))
      fail(where, `page number link ${n} is outside the links back (${prior}) and forward (${next})`);
  }
}

async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => ({ target: n.target })) })));
}

// The figures of a kind of page: the sum of a count, or the largest and all of a measure.
function count(figures, kind, what, value) {
  if (!figures) return;
  const row = (figures[kind] ??= {});
  row[what] = (row[what] ?? 0) + value;
}
function measure(figures, kind, what, value) {
  const row = (figures[kind] ??= {});
  (row[what] ??= []).push(value);
}

// The gallery's folder over HTTP on this machine, so that the browser's network profile holds
// for every file as it would on a web server.
function serve(root) {
  const types = { '.htm': 'text/html; charset=utf-8', '.html': 'text/html; charset=utf-8', '.jpg': 'image/jpeg' };
  const server = http.createServer((request, response) => {
    let file;
    try {
      file = path.resolve(root, '.' + decodeURIComponent(new URL(request.url, 'http://x').pathname));
    } catch {
      file = null;
    }
    if (!file || !file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A first visit over Slow 4G: nothing cached. The layout shifts and the largest paint as the
// page reports them once it and every picture in the window have loaded, and every byte that
// came over the network. The figures are printed; only the shifts are held to a bound.
async function firstVisit(browser, url, screen) {
  const page = await browser.newPage();
  await page.setViewport(screen);
  await page.setCacheEnabled(false);
  await page.emulateNetworkConditions(PredefinedNetworkConditions['Slow 4G']);
  await page.evaluateOnNewDocument(() => {
    window.__shifts = 0;
    window.__lcp = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (!e.hadRecentInput) window.__shifts += e.value;
    }).observe({ type: 'layout-shift', buffered: true });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__lcp = e.renderTime || e.loadTime || e.startTime;
    }).observe({ type: 'largest-contentful-paint', buffered: true });
  });
  let bytes = 0;
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  await page.goto(url, { waitUntil: 'load', timeout: 0 });
  const seen = await page.evaluate(async () => {
    await Promise.all([...document.images].filter((i) => !i.complete)
      .map((i) => new Promise((resolve) => { i.onload = i.onerror = resolve; })));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    // Headless Chromium reports the paint of text here but not that of a picture: the largest
    // picture in the window counts from when its last byte came.
    const shown = (i) => {
      const r = i.getBoundingClientRect();
      return Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0))
        * Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
    };
    const largest = [...document.images].sort((a, b) => shown(b) - shown(a))[0];
    const arrived = largest && shown(largest) > 0
      ? performance.getEntriesByName(largest.currentSrc)[0]?.responseEnd ?? 0 : 0;
    return { cls: window.__shifts, lcp: Math.max(window.__lcp, arrived) };
  });
  await page.close();
  return { ...seen, bytes };
}

// The picture page's ways to its neighbours: the arrow keys, Escape, a swipe to either side.
async function checkGestures(browser, file, where) {
  const screen = screens[0];
  const page = await browser.newPage();
  await page.setViewport(screen);
  const open = async () => {
    await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
    return page.evaluate(() => {
      const href = (s) => document.querySelector(s)?.href ?? null;
      return { prior: href('.pager [rel=prev]'), next: href('.pager [rel=next]'), up: href('.pager .up') };
    });
  };
  const links = await open();
  const ways = [
    ['ArrowRight', links.next], ['ArrowLeft', links.prior], ['Escape', links.up],
    ['swipe to the left', links.next], ['swipe to the right', links.prior],
  ];
  for (const [way, target] of ways) {
    if (!target) {
      fail(where, `no link for ${way}`);
      continue;
    }
    await open();
    // Only a page that fails waits this long: one that works has gone on at once.
    const arrived = page.waitForNavigation({ waitUntil: 'load', timeout: 10000 }).then(() => true, () => false);
    if (way.startsWith('swipe')) {
      const [from, to] = way.endsWith('left') ? [300, 80] : [80, 300];
      await page.touchscreen.touchStart(from, 400);
      await page.touchscreen.touchMove((from + to) / 2, 405);
      await page.touchscreen.touchMove(to, 410);
      await page.touchscreen.touchEnd();
    } else {
      await page.keyboard.press(way);
    }
    if (!(await arrived))
      fail(where, `${way} goes nowhere`);
    else if (page.url() !== target)
      fail(where, `${way} went to ${page.url()}, not to ${target}`);
  }
  await page.close();
}

// The validator's errors in every page of the galleries, by file.
function validatorErrors(files) {
  const java = args.java || 'java';
  const run = spawnSync(java, ['-jar', vnuJar, '--errors-only', '--format', 'json', ...files], { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.error || run.stderr.trim() === '')
    return { failed: `the validator did not run: ${run.error ?? run.stdout}` };
  const errors = new Map();
  for (const message of JSON.parse(run.stderr).messages ?? []) {
    const file = message.url ? fileURLToPath(message.url) : '?';
    if (!errors.has(file)) errors.set(file, []);
    errors.get(file).push(`${message.lastLine ?? '?'}:${message.firstColumn ?? '?'} ${message.message}`);
  }
  return { errors };
}

async function checkPage(browser, file, screen, scheme, where, extras) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(`console: ${message.text()}`); });
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => errors.push(`failed to load ${request.url()}`));
  page.on('dialog', async (dialog) => { errors.push(`script opened a dialog: ${dialog.message()}`); await dialog.dismiss(); });
  await page.setViewport(screen);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
  await page.goto(pathToFileURL(file).href, { waitUntil: 'load' });
  await page.evaluate(loadLazyImages);
  const seen = await page.evaluate(inspectPage);
  errors.forEach((e) => fail(where, e));

  if (!seen.viewport || !/width\s*=\s*device-width/.test(seen.viewport))
    fail(where, `no viewport declaration (width=device-width): ${seen.viewport}`);
  if (seen.charset !== 'UTF-8' || seen.replacement)
    fail(where, `text is not clean UTF-8 (charset ${seen.charset})`);
  // A phone widens its window to a page too wide for it (and shows it shrunk): the screen's
  // own width is what the page must fit.
  const width = Math.min(seen.innerWidth, screen.width);
  const height = Math.min(seen.innerHeight, screen.height);
  if (seen.scrollWidth > width)
    fail(where, `scrolls sideways: ${seen.scrollWidth} px wide in a ${width} px window`);
  // A file of this machine, or null (another scheme, or a file URL naming a host).
  const localFile = (reference) => {
    if (!reference.startsWith('file:'))
      return null;
    try { return fileURLToPath(reference.replace(/[?#].*$/, '')); } catch { return null; }
  };
  for (const reference of seen.references) {
    const target = localFile(reference);
    if (extras.inside && !(target && target.startsWith(extras.inside + path.sep)))
      fail(where, `link leaves the gallery: ${reference}`);
    if (!target)
      continue;
    if (!fs.existsSync(target))
      fail(where, `broken link to ${path.relative(path.dirname(file), target)}`);
  }
  for (const video of seen.videos) {
    if (video.autoplay || !video.controls)
      fail(where, `a video ${video.autoplay ? 'plays by itself' : 'has no controls'}`);
    if (video.motion && (!video.muted || !video.label))
      fail(where, `a Live Photo's motion ${video.muted ? 'has no label' : 'plays with sound'}`);
    if (video.box.left < -0.5 || video.box.left + video.box.width > width + 0.5)
      fail(where, `a video is ${Math.round(video.box.width)} px wide at ${Math.round(video.box.left)} in a ${width} px window`);
  }
  for (const image of seen.images) {
    const name = image.src;
    if (!image.complete || image.naturalWidth === 0)
      fail(where, `picture ${name} does not load`);
    if (image.alt === null || (image.alt === '' && !image.linkText))
      fail(where, `picture ${name} has no alt text`);
    if (image.box.left < -0.5 || image.box.left + image.box.width > width + 0.5)
      fail(where, `picture ${name} is ${Math.round(image.box.width)} px wide at ${Math.round(image.box.left)} in a ${width} px window`);
    if (!image.linked && image.box.height > height + 0.5)
      fail(where, `picture ${name} is ${Math.round(image.box.height)} px high in a ${height} px window`);
    if (image.linked && screen.deviceScaleFactor === 2) {
      const shown = path.basename(fileURLToPath(image.currentSrc || 'file:///'));
      if (image.filePixels + 1 < 2 * image.box.width || !shown.startsWith('tn2_'))
        fail(where, `thumbnail ${name} is blurry on a 2x screen: ${shown}, ${image.filePixels} px shown ${Math.round(image.box.width)} px wide`);
    }
  }
  if (kindOf(file) === 'picture') {
    const fit = await page.evaluate(() => {
      const r = (e) => e && e.getBoundingClientRect();
      // A video or a Live Photo's motion stands in its poster picture's place.
      const picture = document.querySelector('.picture video')
        ?? [...document.querySelectorAll('img')].find((e) => !e.closest('a'));
      return { picture: picture && r(picture).toJSON(), caption: r(document.querySelector('figcaption'))?.toJSON(),
        pager: r(document.querySelector('.pager'))?.toJSON() };
    });
    if (!fit.picture) {
      fail(where, 'no picture');
    } else {
      if (screen.fill && fit.picture.width < 0.85 * width && fit.picture.height < 0.85 * height)
        fail(where, `picture is ${Math.round(fit.picture.width)} x ${Math.round(fit.picture.height)} in a ${width} x ${height} window: less than 85 % of either side`);
      if (screen.whole) {
        for (const [what, box] of [['caption', fit.caption], ['pager', fit.pager]]) {
          if (!box || box.bottom > height + 0.5)
            fail(where, `the ${what} is not in the window without scrolling`);
        }
      }
    }
  }
  if (screen.axe) {
    const violations = await axeViolations(page);
    for (const v of violations)
      fail(where, `axe: ${v.id} (${v.impact}): ${v.nodes.length} elements, ${v.nodes[0]?.target.join(' ')}`);
    count(extras.figures, kindOf(file), 'axe', violations.length);
  }
  if (!screen.layoutOnly)
    await checkKeyboard(page, where, seen.focusable);
  if (extras.shot) {
    await page.evaluate(() => { document.activeElement?.blur(); window.scrollTo(0, 0); });
    await page.screenshot({ path: extras.shot, fullPage: true });
  }
  await page.close();
  return seen;
}

const scratch = fs.mkdtempSync(path.join(args.scratch, 'browser-check-'));
const galleries = [
  { name: 'demo', folder: buildDemo(scratch) },
  { name: 'new-project', folder: buildNewProject(scratch) },
  { name: 'hostile names', folder: buildHostileNames(scratch), inside: true },
];

// Chromium's sandbox cannot start as root; the pages opened here are our own gallery's,
// generated just now from our templates, so running them without it is safe for this check.
const browser = await puppeteer.launch({
  executablePath: args.chromium || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-dev-shm-usage', '--allow-file-access-from-files'],
});
let opened = 0;
let pageCount = 0;
const figures = {};
try {
  // The validator, on every page at once.
  const allPages = galleries.flatMap((g) => pagesIn(g.folder));
  const validated = validatorErrors(allPages);
  if (validated.failed) {
    fail('validator', validated.failed);
  } else {
    for (const file of allPages) {
      const errors = validated.errors.get(file) ?? [];
      count(figures, kindOf(file), 'validator', errors.length);
      for (const e of errors)
        fail(`${path.relative(scratch, file)} (validator)`, e);
    }
  }
  for (const gallery of galleries) {
    const pages = pagesIn(gallery.folder);
    pageCount += pages.length;
    if (pages.length < 3)
      fail(gallery.name, `only ${pages.length} pages`);
    // The screenshots: the list page, a theme page (a second one where there is one, for its
    // links to both sides) and the first picture page of that theme.
    const first = pages.find((p) => /theme1\.htm$/.test(p)) ?? pages.find((p) => /theme0\.htm$/.test(p));
    const shots = {
      list: path.join(gallery.folder, 'index.htm'),
      theme: first,
      picture: first && pages.find((p) => path.dirname(p) === path.dirname(first) && !/theme\d+\.htm$/.test(p)),
    };
    for (const screen of screens) {
      for (const scheme of schemes) {
        for (const file of pages) {
          const where = `${gallery.name} ${path.relative(gallery.folder, file)} (${screen.name}, ${scheme})`;
          const kind = Object.keys(shots).find((k) => shots[k] === file);
          const shot = args.shots && kind && screen.name !== 'small phone'
            ? path.join(args.shots, `${gallery.name}-${kind}-${screen.name}-${scheme}.png`) : null;
          if (shot)
            fs.mkdirSync(args.shots, { recursive: true });
          await checkPage(browser, file, screen, scheme, where,
            { shot, inside: gallery.inside ? gallery.folder : null, figures });
          ++opened;
        }
      }
    }
    if (gallery.inside)
      continue;
    // The first visits, of one page of each kind on a phone and a desktop, and the ways
    // around a picture page with neighbours on both sides.
    const server = await serve(gallery.folder);
    try {
      const base = `http://127.0.0.1:${server.address().port}/`;
      for (const [kind, file] of Object.entries(shots)) {
        if (!file) continue;
        for (const screen of [screens[0], screens[3]]) {
          const url = base + path.relative(gallery.folder, file).split(path.sep).map(encodeURIComponent).join('/');
          const visit = await firstVisit(browser, url, screen);
          for (const where of [kind, `${kind} ${screen.name}`]) {
            measure(figures, where, 'cls', visit.cls);
            measure(figures, where, 'lcp', visit.lcp);
            measure(figures, where, 'bytes', visit.bytes);
          }
          if (!(visit.cls < 0.02))
            fail(`${gallery.name} ${path.relative(gallery.folder, file)} (${screen.name}, Slow 4G)`, `the page moves as it loads: CLS ${visit.cls.toFixed(3)}`);
        }
      }
    } finally {
      server.close();
    }
    const middle = pages.filter((p) => kindOf(p) === 'picture' && path.dirname(p) === path.dirname(shots.theme ?? ''))[1];
    if (middle)
      await checkGestures(browser, middle, `${gallery.name} ${path.relative(gallery.folder, middle)} (keys and swipe)`);
    else
      fail(gallery.name, 'no picture page with neighbours on both sides');
  }
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

for (const line of failures)
  console.error(line);
// The figures by kind of page: first visits over Slow 4G (the largest of CLS, LCP and bytes),
// axe violations and validator errors summed over every opening and page.
const largest = (values) => values?.length ? Math.max(...values) : NaN;
const cell = (row, what, digits, width) => {
  const value = largest(row?.[what]);
  return (Number.isNaN(value) ? '-' : digits ? value.toFixed(digits) : String(Math.round(value))).padStart(width);
};
console.log('page     CLS phone/desktop  LCP ms phone/desktop  bytes phone/desktop  axe violations  validator errors');
for (const kind of ['list', 'theme', 'picture']) {
  const phone = figures[`${kind} phone`];
  const desktop = figures[`${kind} desktop`];
  console.log(`${kind.padEnd(8)} ${cell(phone, 'cls', 3, 8)} ${cell(desktop, 'cls', 3, 8)}  ${cell(phone, 'lcp', 0, 9)} ${cell(desktop, 'lcp', 0, 10)}`
    + `  ${cell(phone, 'bytes', 0, 9)} ${cell(desktop, 'bytes', 0, 9)}  ${String(figures[kind]?.axe ?? 0).padStart(14)}  ${String(figures[kind]?.validator ?? 0).padStart(16)}`);
}
console.log(`${pageCount} pages opened ${opened} times (${screens.length} sizes, light and dark): ${failures.length ? failures.length + ' problems' : 'no problems'}`);
process.exit(failures.length ? 1 : 0);

// Opens every page of two galleries built with the starter templates, the demo project's and
// one that fotolist-build --new-project makes from a folder of photos (enough of them for a
// theme of two pages), in headless Chromium at a phone size (390x844 at 2x), a laptop size
// (1366x768 at 1x) and the narrowest phone (320x568 at 2x), light and dark, and fails on what
// a visitor would meet: a broken link or picture, a console or page error, a missing viewport
// declaration, sideways scrolling, a large picture bigger than the window, a blurry thumbnail
// on the 2x screen, a keyboard order that skips or scrambles the links, or focus that cannot
// be seen.
//
//   node check.mjs --builder BIN --demo DEMO.kpg --scratch DIR [--chromium BIN] [--shots DIR]
//
// With --shots, screenshots of the list page, a theme page and a picture page at each size
// and colour scheme go to DIR.

import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { pathToFileURL, fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const args = {};
for (let i = 2; i < process.argv.length; i += 2)
  args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['builder', 'demo', 'scratch']) {
  if (!args[required]) {
    console.error(`check.mjs: --${required} is missing`);
    process.exit(2);
  }
}

const screens = [
  { name: 'phone', width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  { name: 'laptop', width: 1366, height: 768, deviceScaleFactor: 1, isMobile: false, hasTouch: false },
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
// pages of 16) and a nested folder, with Russian names; made into a project and built.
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
  run(args.builder, ['--new-project', photos]);
  run(args.builder, ['--quiet', path.join(photos, 'gallery.kpg')]);
  return path.join(photos, 'gallery');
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
  const focusable = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')]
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
    ],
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
  for (let i = 0; i < focusable.length; ++i) {
    await page.keyboard.press('Tab');
    const seen = await page.evaluate(() => {
      const e = document.activeElement;
      const all = [...document.querySelectorAll('a[href], button, input, select, textarea, [tabindex]')].filter((x) => x.tabIndex >= 0 && x.getClientRects().length > 0);
      const style = getComputedStyle(e);
      return { index: all.indexOf(e), outline: style.outlineStyle, outlineWidth: parseFloat(style.outlineWidth) };
    });
    if (seen.index >= 0 && (seen.outline === 'none' || !(seen.outlineWidth > 0)))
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
try {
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
            { shot, inside: gallery.inside ? gallery.folder : null });
          ++opened;
        }
      }
    }
  }
} finally {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

for (const line of failures)
  console.error(line);
console.log(`${pageCount} pages opened ${opened} times (3 sizes, light and dark): ${failures.length ? failures.length + ' problems' : 'no problems'}`);
process.exit(failures.length ? 1 : 0);

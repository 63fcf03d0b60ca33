#pragma once

// libjpeg reports a fatal error by calling error_exit, which must not return. Ours records the
// message and jumps back to runJpegGuarded, the one place that calls setjmp.
//
// Rules for a guarded step: it calls libjpeg and does plain arithmetic on memory owned by the
// caller, and owns no object with a destructor (std::vector, QString, ...), because an error
// leaves it by longjmp and nothing in it is unwound. The caller's own frame is not jumped over,
// so it may hold such objects; it passes them into the step through the context pointer.

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <jpeglib.h>

namespace fotolist {

struct JpegError {
    jpeg_error_mgr manager; // stays the first member: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    int code = 0; // libjpeg's message code of the fatal error
    char message[JMSG_LENGTH_MAX] = {}; // libjpeg's text of the fatal error
    long warnings = 0; // corrupt-data warnings seen; they never fail a call
};

// Sets up error as an error manager: warnings and trace messages are counted or dropped, never
// printed; a fatal error ends the running guarded step. Assign the result to cinfo.err before
// jpeg_create_compress or jpeg_create_decompress.
jpeg_error_mgr *setupJpegError(JpegError *error);

using JpegStep = void (*)(void *context);

// Runs step(context). Returns false when libjpeg raised a fatal error inside it; error->code and
// error->message then say which. The libjpeg object stays valid for jpeg_destroy afterwards.
bool runJpegGuarded(JpegError *error, JpegStep step, void *context);

} // namespace fotolist

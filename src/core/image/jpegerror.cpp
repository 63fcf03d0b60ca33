#include "image/jpegerror.h"

namespace fotolist {

namespace {

JpegError *errorOf(j_common_ptr cinfo)
{
    // JpegError is standard-layout with the libjpeg manager as its first member.
    return reinterpret_cast<JpegError *>(cinfo->err);
}

void errorExit(j_common_ptr cinfo)
{
    JpegError *error = errorOf(cinfo);
    error->code = cinfo->err->msg_code;
    cinfo->err->format_message(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    // Level -1 is a warning about corrupt or truncated data: libjpeg carries on (a missing tail
    // is filled in), and so do we. Higher levels are trace messages.
    if (level < 0)
        ++errorOf(cinfo)->warnings;
}

void outputMessage(j_common_ptr) { }

} // namespace

jpeg_error_mgr *setupJpegError(JpegError *error)
{
    jpeg_error_mgr *manager = jpeg_std_error(&error->manager);
    manager->error_exit = errorExit;
    manager->emit_message = emitMessage;
    manager->output_message = outputMessage;
    error->code = 0;
    error->message[0] = '\0';
    error->warnings = 0;
    return manager;
}

bool runJpegGuarded(JpegError *error, JpegStep step, void *context)
{
    // Nothing lives in this frame but the arguments, which are not changed after setjmp.
    if (setjmp(error->jump) != 0)
        return false;
    step(context);
    return true;
}

} // namespace fotolist

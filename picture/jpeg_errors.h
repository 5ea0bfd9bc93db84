#pragma once
// libjpeg's fatal errors and warnings, for the decoder and the encoder.
// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the setjmp of the phase that was running. The functions
// that call setjmp hold no objects with destructors between it and any call
// into libjpeg; the structures they work on belong to their callers.

#include <cstdio>  // jpeglib.h needs FILE declared first
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>

namespace brinmoor::picture::jpeg_errors {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    // A warning that means the picture's data ended before its last row
    // (libjpeg would go on with grey).
    bool cut_short;
    int code;  // of the fatal error
    char message[JMSG_LENGTH_MAX];
};

inline void on_error(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    err->code = err->base.msg_code;
    err->base.format_message(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are never printed; the two that mean a cut-short picture are kept.
inline void on_message(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    const int code = err->base.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) err->cut_short = true;
}

// Sets up `err` for a libjpeg object; returns its base for the object's err.
inline jpeg_error_mgr* install(ErrorManager& err) {
    jpeg_error_mgr* base = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    err.base.emit_message = on_message;
    err.cut_short = false;
    err.code = 0;
    err.message[0] = '\0';
    return base;
}

}  // namespace brinmoor::picture::jpeg_errors

// The errors of the access layers: a server's refusal with its message and
// code, and a client library that cannot be loaded. Messages never carry a
// password: MaskSecret takes out a secret that a library echoed back.
#pragma once

#include "platform/db/DBError.h"

#include <string>

namespace tavix::access {

// A statement or login the server (or its client library) refused.
class ESqlError : public tavix::db::EDatabaseError {
public:
    // code: the SQLSTATE where the server gives one, else the native number
    // as text; nativeCode: the library's own number (0 when none).
    ESqlError(const std::string& message, std::string code, int nativeCode = 0,
              const std::source_location& where = std::source_location::current());
    const std::string& ErrorCode() const { return code_; }
    int NativeCode() const { return nativeCode_; }

private:
    std::string code_;
    int nativeCode_;
};

// The link to the server broke under a statement (the server restarted, the
// session was ended on the server): nothing more runs on that connection,
// and whoever owns it connects anew on its next use.
class EConnectionLost : public ESqlError {
public:
    using ESqlError::ESqlError;
};

// A statement of another thread holds the connection (the Queries page's
// run): a connection serves one statement at a time, and a second one
// sent meanwhile would garble the protocol or wait on the server unseen.
// Refused before anything reaches the server; the connection stays sound.
class EConnectionBusy : public ESqlError {
public:
    using ESqlError::ESqlError;
};

// The client library of one kind of server could not be loaded or lacks a
// function; only connections of that kind fail.
class EClientLibraryError : public tavix::db::EDatabaseError {
public:
    using tavix::db::EDatabaseError::EDatabaseError;
};

// The text with every occurrence of a non-empty secret replaced by "****".
std::string MaskSecret(std::string text, const std::string& secret);

// A client library's message without the line breaks and blanks it ends with.
std::string TrimmedMessage(std::string text);

} // namespace tavix::access

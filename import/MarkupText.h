// The text of an HTML or XML document as UTF-8: its byte-order mark first,
// then the encoding it declares, else a fallback; decoding goes through ICU,
// so any encoding ICU knows is read and an unknown name is a clear error.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace tavix::importer {

// The rest of a stream, from its position to its end.
std::string ReadWholeStream(std::istream& stream);

// UTF-8 for a UTF-8 or UTF-16 byte-order mark at the start (the mark's
// length goes to markLength); empty without one.
std::string ByteOrderMarkEncoding(std::string_view bytes, std::size_t& markLength);

// The encoding a leading "<?xml ...?>" declaration names (either quote);
// empty when there is no declaration or it names none.
std::string XMLDeclarationEncoding(std::string_view text);

// The charset of the first <meta> that gives one, as charset="..." or in the
// content of an http-equiv Content-Type; empty when none does.
std::string HTMLMetaCharset(std::string_view text);

// Bytes in the named encoding to UTF-8. Raises for a name ICU does not know
// and for bytes that are not text of that encoding.
std::string DecodeNamedEncoding(std::string_view bytes, const std::string& encoding);

// A document's bytes as UTF-8: by its mark, else by the declared encoding,
// else (declared empty) from codePage, 0 and 65001 meaning UTF-8; then bytes
// that are no UTF-8 decode from a fallbackCodePage other than 0.
std::string DecodeDocument(std::string_view bytes, const std::string& declared, int codePage,
                           int fallbackCodePage = 0);

// ASCII letters upper-cased, every other byte kept, so positions agree with
// the original text.
std::string AsciiUpper(std::string_view text);

} // namespace tavix::importer

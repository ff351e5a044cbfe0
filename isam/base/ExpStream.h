// The byte stream an expression tree travels in to and from an engine server:
// node records in pre-order, each a run of length-prefixed items. The current
// layout carries argument lists; the legacy one (older servers) only links.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

// Bytes of a record besides its Text, ColumnName and Value items.
constexpr int32_t ExpRecordFixedSize = 106;
constexpr int32_t ExpLegacyRecordFixedSize = 98;

// A stream nests no deeper than this: a peer cannot make the reader recurse
// without bound, and every tree the parser builds stays well inside it.
constexpr int ExpStreamMaxDepth = 4000;

// Engine error raised for a malformed stream (an unknown error with the
// connection to the server, the extra text telling what was wrong).
constexpr int16_t ExpStreamErrorCode = 11279;

int32_t StreamSize(const TExpToken& node);
int32_t LegacyStreamSize(const TExpToken& node);

// Write the tree into a new buffer (replacing its contents) and return the
// stream length; a nil tree gives 0 and leaves the buffer untouched.
int32_t SerializeExpressionTree(TExpToken* tree, std::vector<uint8_t>& buffer);
// The legacy layout; convert the tree with ConvertArgumentsToLinks first.
int32_t SerializeExpressionTreeLegacy(TExpToken* tree, std::vector<uint8_t>& buffer);

// Rewrites the tree in place for the legacy layout (not reversible).
void ConvertArgumentsToLinks(TExpToken* tree);

// Reads a tree written in the current layout from position 0 into new pool
// nodes and returns the position after the last record read. A nil buffer
// returns 0 and leaves the tree untouched. The stream comes from a peer, so
// every item is checked against the bytes present; a malformed stream raises
// engine error ExpStreamErrorCode and builds nothing.
int32_t DeserializeExpressionTree(const uint8_t* buffer, size_t length, TExpToken*& tree);

} // namespace tarn

/*
 * Reads a golden test file from tests/data/link under the source folder named by
 * RAIDMON_SOURCE_DIR, or under the built-in fallback when that variable is unset, and returns its
 * bytes whole; a missing file throws with its path.
 */
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "link/scripted_peer.h"

namespace raidmon::testing {

/// A golden file of tests/data/link.
inline Bytes GoldenBytes(const std::string& name) {
    const char* root = std::getenv("RAIDMON_SOURCE_DIR");
    const std::string path = std::string(root != nullptr ? root : RAIDMON_SOURCE_DIR_FALLBACK) +
                             "/tests/data/link/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("missing golden file " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace raidmon::testing

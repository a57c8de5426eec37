#pragma once

#include <cstddef>
#include <string_view>

namespace qel_morvak {

// A Windows console is written in pieces: one call takes a bounded number of
// UTF-16 units and may take fewer than it is offered. A character outside
// the Basic Multilingual Plane, two units, must go out in one call, or the
// console shows two broken halves. These are plain functions so that they
// are tested on every platform; no console can be driven in a test.

// How many units from at to offer in one call: at most limit, and not
// ending between the two halves of a pair (unless limit is 1).
std::size_t console_piece_length(std::u16string_view units, std::size_t at, std::size_t limit);

// Where the next call begins after one that began at at and took written
// units (at least one): right after them, or, when they end between the two
// halves of a pair, at its first half again, so that the pair is written
// whole. Only a console that took nothing but that first half is given the
// second one alone: going back would not move on.
std::size_t next_console_start(std::u16string_view units, std::size_t at, std::size_t written);

}  // namespace qel_morvak

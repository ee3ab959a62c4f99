// A fresh output part for a test: the calling player's driver records, writers
// and audio queue as a new player has them (with the hook the wiring
// installed), and the player's own put back when the test ends.
#pragma once

#include <utility>

#include "output/output_state.h"

class FreshOutputPart {
public:
    FreshOutputPart() : saved_(std::move(outputState())) {
        outputState() = OutputState{};
        outputState().songHook = saved_.songHook;
    }
    ~FreshOutputPart() { outputState() = std::move(saved_); }
    FreshOutputPart(const FreshOutputPart &) = delete;
    FreshOutputPart &operator=(const FreshOutputPart &) = delete;

private:
    OutputState saved_;
};

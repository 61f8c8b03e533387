#pragma once

#include <cstddef>

// Decides whether a host state block (the framework's binary XML) may be
// handed to the framework's XML parser. That parser recurses once per level of
// nesting, so a block nested deep enough overflows the stack of whatever
// thread the host restores on. This scans the text the way the parser will
// read it, without building anything, and refuses blocks that are too large
// or too deep, and markup that the plug-in never writes (comments, CDATA,
// document types and the entities these can define).
class KVHostStateCheck
{
public:
    // The plug-in's state is a few KB; a block from a build that kept a user
    // preset's extra content could be some hundred KB at most.
    static constexpr std::size_t maxStateBytes = 1024 * 1024;

    // The state nests two deep; extra preset content nests at most 17.
    static constexpr int maxNestingDepth = 32;

    static bool isSafeToParse (const void* data, std::size_t size);

private:
    KVHostStateCheck() = delete;
};

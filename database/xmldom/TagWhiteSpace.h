#pragma once
// White space that stands alone between a tag's '>' and the next tag, cut
// out of a UTF-8 input read whole before Expat sees it (indentation is much
// of a generated file, and Expat pays for every byte of it). Such runs are
// dropped from the tree anyway, except inside mixed content, which the
// parser detects and then parses the input as it is. The element names are
// shortened with it (TagNames).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "database/xmldom/TagNames.h"

namespace kelvorndb::xmlparse {

class TagWhiteSpace {
public:
    // Finds the runs in `data` (perhaps none); false when the input must be
    // parsed as it is: a document type declaration, an encoding other than
    // UTF-8 or US-ASCII, or a construct left open.
    bool Find(const char* data, std::size_t length);
    // Writes the aliases of the names found and cuts the runs found out of
    // `data`; the length left.
    std::size_t Remove(char* data, std::size_t length);
    // The name as written of a name in the cut data.
    const char* OriginalName(const char* name) const;
    const TagNames& Names() const { return names_; }
    bool Empty() const { return runs_.empty(); }

    // The input offset of `offset` in the cut data; offsets asked for must
    // not fall (cursor moves forward only).
    std::uint64_t OriginalOffset(std::uint64_t offset);
    void Clear();

private:
    // 32 bits: inputs of 2 GiB and more are not cut.
    struct Run {
        std::uint32_t at;       // offset of the run (input while finding, cut data after Remove)
        std::uint32_t removed;  // its length (while finding, a name's id with the top bit); after
                                // Remove, all bytes cut up to and with it
    };
    std::vector<Run> runs_;
    std::size_t cursor_ = 0;
    TagNames names_;
};

}  // namespace kelvorndb::xmlparse

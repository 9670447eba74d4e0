// Finding the entries of a long answer without building a tree of the whole document: one
// pass over the text checks that it is a single well-formed element and notes where each
// element on a given path lies. The caller then parses those elements one at a time, so that
// at most one entry's tree is in memory, where a tree of a whole answer of tens of thousands
// of entries would take hundreds of megabytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace schedule {

struct AnswerScan {
  bool ok = false;
  std::string error;   // why the text is no well-formed document, when not ok
  std::string root;    // the name of the document element
  bool cdata = false;  // whether a CDATA section was met
  struct Range {
    size_t offset;
    size_t length;
  };
  // The elements at the path, in document order; each is well-formed text of its own.
  std::vector<Range> elements;
};

// Scans `text` (UTF-8) for the elements reached by the element names of `path` from the top
// ({"methodResponse", "params", ...}). The text must be what a document loader accepts: one
// element, nothing but blanks, comments and processing instructions around it, matching tags,
// quoted attribute values, references to the predefined entities, character references and
// "&yen;" only, and no document type declaration. Otherwise `ok` is false and `elements` is
// empty.
AnswerScan ScanAnswer(std::string_view text, std::span<const std::string_view> path);

}  // namespace schedule

// A dataset's filter text read into a condition on a desktop table's
// records: comparisons of fields with values (= <> < > <= >=), IS [NOT]
// NULL, [NOT] IN (...), [NOT] LIKE, joined by AND, OR and NOT, with
// parentheses. Text that cannot be read is refused with the place where
// reading stopped.
#pragma once

#include "platform/access/bde/DbfFile.h"

#include <memory>
#include <string>
#include <vector>

namespace tavix::access::bde {

struct TFilterField {
    std::string Name;
    bool Numeric = false;
};

class TFilterCondition {
public:
    // Raises EDbfError for a text that is not a condition on `fields`.
    TFilterCondition(const std::string& text, std::vector<TFilterField> fields, bool caseInsensitive,
                     bool noPartialCompare);
    ~TFilterCondition();
    TFilterCondition(const TFilterCondition&) = delete;
    TFilterCondition& operator=(const TFilterCondition&) = delete;

    // Whether the record whose cells (one per field, in the fields' order)
    // are given meets the condition.
    bool Accepts(const std::vector<TDbfValue>& cells) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
    std::vector<TFilterField> fields_;
    bool caseInsensitive_ = false;
    bool noPartialCompare_ = false;
};

} // namespace tavix::access::bde

// The process-wide expression table. Handles are never handed out twice
// while registered; after a wrap of the counter, handles still in use are
// skipped.
#include "isam/engine/FieldExpressions.h"

#include "isam/base/ExpToken.h"

#include <mutex>
#include <unordered_map>

namespace tarn {

namespace {

struct TExpressionTable {
    std::mutex Lock;
    std::unordered_map<TExpressionHandle, TExpToken*> Trees;
    TExpressionHandle LastHandle = 0;
};

TExpressionTable& Table()
{
    static TExpressionTable table;
    return table;
}

} // namespace

TExpressionHandle RegisterFieldExpression(TExpToken* tree)
{
    if (tree == nullptr)
        return 0;
    TExpressionTable& table = Table();
    std::lock_guard guard(table.Lock);
    // At the largest 32-bit value the increment wraps to 0, which means no expression, so the loop
    // moves on to 1 and further while handles are taken.
    do
        ++table.LastHandle;
    while (table.LastHandle == 0 || table.Trees.contains(table.LastHandle));
    table.Trees.emplace(table.LastHandle, tree);
    return table.LastHandle;
}

// The lock covers only the lookup. The table still owns the returned tree, so the pointer is valid
// only until its handle is released.
TExpToken* FieldExpression(TExpressionHandle handle)
{
    TExpressionTable& table = Table();
    std::lock_guard guard(table.Lock);
    const auto found = table.Trees.find(handle);
    return found != table.Trees.end() ? found->second : nullptr;
}

void ReleaseFieldExpression(TExpressionHandle& handle)
{
    // The tree is unhooked under the lock but freed after it, so the mutex, which is not
    // recursive, is not held while FreeExpressionTree runs.
    TExpToken* tree = nullptr;
    {
        TExpressionTable& table = Table();
        std::lock_guard guard(table.Lock);
        const auto found = table.Trees.find(handle);
        if (found != table.Trees.end()) {
            tree = found->second;
            table.Trees.erase(found);
        }
    }
    // Clears only the caller's variable; copies in other descriptors keep the number, which no
    // longer finds this tree.
    handle = 0;
    FreeExpressionTree(tree);
}

size_t FieldExpressionCount()
{
    TExpressionTable& table = Table();
    std::lock_guard guard(table.Lock);
    return table.Trees.size();
}

} // namespace tarn

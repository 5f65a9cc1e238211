#include "uikit/RowOffsets.h"

#include <algorithm>
#include <bit>

namespace {

int LowBit(int i) { return i & -i; }

// Extents into a Fenwick tree, in place: each node adds itself to the next
// node that covers it.
void Accumulate(std::vector<int>& nodes) {
    const int n = static_cast<int>(nodes.size());
    for (int i = 1; i <= n; ++i)
        if (int parent = i + LowBit(i); parent <= n) nodes[parent - 1] += nodes[i - 1];
}

} // namespace

void UiRowOffsets::Clear() {
    m_count = 0;
    m_each = 0;
    m_tree = {};
}

void UiRowOffsets::Assign(std::vector<int> extents) {
    Clear();
    if (extents.empty()) return;
    m_count = static_cast<int>(extents.size());
    m_each = extents.front();
    if (std::all_of(extents.begin(), extents.end(), [this](int e) { return e == m_each; })) return;
    Accumulate(extents);
    m_tree = std::move(extents);
}

void UiRowOffsets::Append(int extent) {
    if (Uniform()) {
        if (m_count == 0) m_each = extent;
        if (extent == m_each) {
            ++m_count;
            return;
        }
        MakeTable();
    }
    // The new node covers (i - lowbit(i), i]: the rows before it in that
    // range are already summed in the tree.
    const int i = ++m_count;
    m_tree.push_back(extent + Before(i - 1) - Before(i - LowBit(i)));
}

void UiRowOffsets::RemoveLast() {
    if (m_count == 0) return;
    // No node of an earlier row covers the last one.
    if (!Uniform()) m_tree.pop_back();
    --m_count;
}

void UiRowOffsets::Set(int index, int extent) {
    if (index < 0 || index >= m_count) return;
    if (Uniform()) {
        if (extent == m_each) return;
        MakeTable();
    }
    const int delta = extent - Extent(index);
    for (int i = index + 1; i <= m_count; i += LowBit(i)) m_tree[i - 1] += delta;
}

int UiRowOffsets::Extent(int index) const {
    if (index < 0 || index >= m_count) return 0;
    return Uniform() ? m_each : Before(index + 1) - Before(index);
}

int UiRowOffsets::Before(int index) const {
    index = std::clamp(index, 0, m_count);
    if (Uniform()) return index * m_each;
    int sum = 0;
    for (int i = index; i > 0; i -= LowBit(i)) sum += m_tree[i - 1];
    return sum;
}

int UiRowOffsets::IndexAt(int offset) const {
    if (offset < 0) return 0;
    if (Uniform()) return m_each > 0 ? std::min(m_count, offset / m_each) : m_count;
    // Down the tree: the most rows whose extents add up to no more than offset.
    int rows = 0;
    for (int step = static_cast<int>(std::bit_floor(static_cast<unsigned>(m_count))); step > 0; step >>= 1) {
        if (rows + step <= m_count && m_tree[rows + step - 1] <= offset) {
            rows += step;
            offset -= m_tree[rows - 1];
        }
    }
    return rows;
}

void UiRowOffsets::MakeTable() {
    m_tree.assign(m_count, m_each);
    Accumulate(m_tree);
}

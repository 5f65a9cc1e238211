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
    m_odd = {};
    m_tree = {};
}

void UiRowOffsets::Assign(std::vector<int> extents) {
    Clear();
    m_count = static_cast<int>(extents.size());
    // The extent most rows have, when one has more than half of them.
    int votes = 0;
    for (int e : extents) {
        if (votes == 0) m_each = e;
        votes += e == m_each ? 1 : -1;
    }
    for (int i = 0; i < m_count && static_cast<int>(m_odd.size()) <= kMaxOdd; ++i)
        if (extents[i] != m_each) m_odd.emplace_back(i, extents[i]);
    if (static_cast<int>(m_odd.size()) <= kMaxOdd) return;
    m_odd = {};
    Accumulate(extents);
    m_tree = std::move(extents);
}

void UiRowOffsets::Append(int extent) {
    if (Counted()) {
        if (m_count == 0) m_each = extent;
        if (extent != m_each) m_odd.emplace_back(m_count, extent);
        ++m_count;
        if (static_cast<int>(m_odd.size()) > kMaxOdd) MakeTable();
        return;
    }
    // The new node covers (i - lowbit(i), i]: the rows before it in that
    // range are already summed in the tree.
    const int i = ++m_count;
    m_tree.push_back(extent + Before(i - 1) - Before(i - LowBit(i)));
}

void UiRowOffsets::RemoveLast() {
    if (m_count == 0) return;
    --m_count;
    // No node of an earlier row covers the last one.
    if (!Counted()) m_tree.pop_back();
    else if (!m_odd.empty() && m_odd.back().first == m_count) m_odd.pop_back();
    if (m_count == 0) Clear();
}

void UiRowOffsets::Set(int index, int extent) {
    if (index < 0 || index >= m_count) return;
    if (Counted()) {
        auto at = std::lower_bound(m_odd.begin(), m_odd.end(), std::make_pair(index, 0),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        const bool odd = at != m_odd.end() && at->first == index;
        if (extent == m_each) {
            if (odd) m_odd.erase(at);
        } else if (odd) {
            at->second = extent;
        } else {
            m_odd.insert(at, {index, extent});
        }
        if (static_cast<int>(m_odd.size()) > kMaxOdd) MakeTable();
        return;
    }
    const int delta = extent - Extent(index);
    for (int i = index + 1; i <= m_count; i += LowBit(i)) m_tree[i - 1] += delta;
}

int UiRowOffsets::Extent(int index) const {
    if (index < 0 || index >= m_count) return 0;
    if (!Counted()) return Before(index + 1) - Before(index);
    for (const auto& [i, e] : m_odd)
        if (i == index) return e;
    return m_each;
}

int UiRowOffsets::Before(int index) const {
    index = std::clamp(index, 0, m_count);
    int sum = 0;
    if (Counted()) {
        sum = index * m_each;
        for (const auto& [i, e] : m_odd) {
            if (i >= index) break;
            sum += e - m_each;
        }
        return sum;
    }
    for (int i = index; i > 0; i -= LowBit(i)) sum += m_tree[i - 1];
    return sum;
}

int UiRowOffsets::IndexAt(int offset) const {
    if (offset < 0) return 0;
    if (Counted()) {
        // What the odd rows passed add to the arithmetic.
        int shift = 0;
        for (const auto& [i, e] : m_odd) {
            const int start = i * m_each + shift;
            // In the run of counted rows before it (which then has an extent).
            if (offset < start) return (offset - shift) / m_each;
            if (offset < start + e) return i;
            shift += e - m_each;
        }
        return m_each > 0 ? std::min(m_count, (offset - shift) / m_each) : m_count;
    }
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
    std::vector<int> extents(m_count, m_each);
    for (const auto& [i, e] : m_odd) extents[i] = e;
    m_odd = {};
    Accumulate(extents);
    m_tree = std::move(extents);
}

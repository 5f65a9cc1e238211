#pragma once
// Where the rows of a list lie along its length: each row's extent (its
// slot: margins, height and the gap after it; 0 for a row not shown), the
// sum of the extents before a row and the row at a distance from the top.
// A long list lays out and paints the rows about its view by it instead of
// walking every row.
//
// Rows of one extent are counted, not stored, and the answers are
// arithmetic; a few rows of other extents (an opened row, a hidden one) are
// kept aside and counted in. Past kMaxOdd such rows the extents go into a
// table of one int a row (a Fenwick tree) whose answers take O(log n).
// Extents are never negative.
#include <utility>
#include <vector>

class UiRowOffsets {
public:
    static constexpr int kMaxOdd = 32;

    int Count() const { return m_count; }
    void Clear();
    // Every row anew: O(n).
    void Assign(std::vector<int> extents);
    // A row more or less at the end. A list that adds or removes a row
    // elsewhere counts its rows again.
    void Append(int extent);
    void RemoveLast();
    void Set(int index, int extent);
    int Extent(int index) const;
    // The sum of the extents of the rows before `index` (0..Count()).
    int Before(int index) const;
    int Total() const { return Before(m_count); }
    // The row whose slot holds `offset`: Before(i) <= offset < Before(i + 1).
    // 0 before the first row, Count() past the last.
    int IndexAt(int offset) const;

private:
    bool Counted() const { return m_tree.empty(); }
    // The counted rows become a table.
    void MakeTable();

    int m_count = 0;
    // While counted: the extent of every row but the odd ones, and those
    // (index, extent) in the order of their indexes.
    int m_each = 0;
    std::vector<std::pair<int, int>> m_odd;
    // Fenwick tree: m_tree[i - 1] holds the sum of the extents of rows
    // (i - lowbit(i), i] counted from 1.
    std::vector<int> m_tree;
};

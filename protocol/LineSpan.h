#pragma once

// A read-only view of lines, whoever holds them: the parsers read the link's
// log (its lines kept in large blocks, seen as string views) and parameter-set
// files or tests (their lines as strings) through the same view. The view
// holds nothing: the lines must outlive it and stay as they are while it is in
// use.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace mero {

class LineSpan
{
public:
    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        iterator() = default;
        std::string_view operator*() const { return (*m_span)[m_index]; }
        std::string_view operator[](difference_type n) const
        {
            return (*m_span)[static_cast<std::size_t>(static_cast<difference_type>(m_index) + n)];
        }
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++m_index;
            return was;
        }
        iterator& operator--()
        {
            --m_index;
            return *this;
        }
        iterator operator--(int)
        {
            iterator was = *this;
            --m_index;
            return was;
        }
        iterator& operator+=(difference_type n)
        {
            m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + n);
            return *this;
        }
        iterator& operator-=(difference_type n) { return *this += -n; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.m_index <=> b.m_index; }

    private:
        friend class LineSpan;
        iterator(const LineSpan* span, std::size_t index) : m_span(span), m_index(index) {}
        const LineSpan* m_span = nullptr;
        std::size_t m_index = 0;
    };

    LineSpan() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): any list of lines reads as lines
    LineSpan(const std::vector<std::string>& lines) : m_strings(lines.data()), m_size(lines.size()) {}
    // NOLINTNEXTLINE(google-explicit-constructor)
    LineSpan(const std::vector<std::string_view>& lines) : m_views(lines.data()), m_size(lines.size()) {}
    LineSpan(const std::string_view* lines, std::size_t size) : m_views(lines), m_size(size) {}
    // Lines whose views are kept in chunks of 2^chunkShift each, the first
    // line at first within the first chunk.
    LineSpan(const std::string_view* const* chunks, unsigned chunkShift, std::size_t first, std::size_t size)
        : m_chunks(chunks), m_first(first), m_size(size), m_chunkShift(chunkShift)
    {
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view operator[](std::size_t index) const
    {
        if (m_chunks != nullptr) {
            const std::size_t at = m_first + index;
            return m_chunks[at >> m_chunkShift][at & ((std::size_t(1) << m_chunkShift) - 1)];
        }
        return m_strings != nullptr ? std::string_view(m_strings[index]) : m_views[index];
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[m_size - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_size}; }

    // The lines as strings of their own.
    std::vector<std::string> copy() const { return {begin(), end()}; }

    friend bool operator==(const LineSpan& a, const LineSpan& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i])
                return false;
        }
        return true;
    }
    friend bool operator==(const LineSpan& a, const std::vector<std::string>& b) { return a == LineSpan(b); }

private:
    const std::string* m_strings = nullptr;
    const std::string_view* m_views = nullptr;
    const std::string_view* const* m_chunks = nullptr;
    std::size_t m_first = 0;
    std::size_t m_size = 0;
    unsigned m_chunkShift = 0;
};

} // namespace mero

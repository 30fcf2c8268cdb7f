#pragma once
// Counted strings, as the program's language has them: a length byte and up
// to 255 characters of code page 437. A string declared with a smaller
// maximum (PStr<63>) keeps only its first 63 characters on assignment, which
// is how the program cuts its texts to fit a screen row. Positions in the
// Pos/Copy/Delete/Insert helpers count from 1, as in the language; operator[]
// is the C++ 0-based view.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace vague {

namespace rt {
// The most characters a counted string holds. A longer text handed to the
// program (a command-line parameter) is cut to this length by ParamStr, as
// the language does, and would then name another file: whoever builds the
// command line refuses such a parameter before the program starts.
inline constexpr std::size_t kMaxStringLength = 255;
}  // namespace rt

template <std::size_t Max = rt::kMaxStringLength>
class PStr {
    static_assert(Max >= 1 && Max <= rt::kMaxStringLength,
                  "a counted string holds 1 to 255 characters");

  public:
    static constexpr std::size_t kMax = Max;

    constexpr PStr() = default;
    constexpr PStr(std::string_view bytes) { Assign(bytes); }
    constexpr PStr(const char* bytes) { Assign(std::string_view(bytes)); }
    template <std::size_t N>
    constexpr PStr(const cp437::detail::Cp437Literal<N>& literal) {
        Assign(literal.view());
    }
    template <std::size_t M>
    constexpr PStr(const PStr<M>& other) {
        Assign(other.view());
    }

    constexpr void Assign(std::string_view bytes) {
        length_ = static_cast<std::uint8_t>(std::min(bytes.size(), Max));
        for (std::size_t i = 0; i < length_; ++i)
            chars_[i] = bytes[i];
    }

    constexpr std::size_t size() const { return length_; }
    constexpr std::uint8_t length() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr std::string_view view() const { return {chars_.data(), length_}; }
    std::string str() const { return std::string(view()); }
    constexpr char* data() { return chars_.data(); }
    constexpr const char* data() const { return chars_.data(); }

    constexpr char& operator[](std::size_t i) { return chars_[i]; }
    constexpr char operator[](std::size_t i) const { return chars_[i]; }

    // Sets the length byte; characters past the old length are whatever the
    // storage held (zero for a fresh string), as in the language.
    constexpr void SetLength(std::size_t n) {
        length_ = static_cast<std::uint8_t>(std::min(n, Max));
    }

    // Appends, keeping at most Max characters.
    constexpr PStr& operator+=(std::string_view more) {
        std::size_t n = std::min(more.size(), Max - length_);
        for (std::size_t i = 0; i < n; ++i)
            chars_[length_ + i] = more[i];
        length_ = static_cast<std::uint8_t>(length_ + n);
        return *this;
    }
    template <std::size_t M>
    constexpr PStr& operator+=(const PStr<M>& more) {
        return *this += more.view();
    }
    constexpr PStr& operator+=(char c) { return *this += std::string_view(&c, 1); }

    template <std::size_t M>
    constexpr bool operator==(const PStr<M>& other) const {
        return view() == other.view();
    }
    constexpr bool operator==(std::string_view other) const { return view() == other; }

  private:
    std::uint8_t length_ = 0;
    std::array<char, Max> chars_{};
};

using PString = PStr<255>;

// Concatenation: the result is a 255-character string, cut as the language cuts it.
template <std::size_t A, std::size_t B>
constexpr PString operator+(const PStr<A>& a, const PStr<B>& b) {
    PString out(a);
    out += b;
    return out;
}
template <std::size_t A>
constexpr PString operator+(const PStr<A>& a, std::string_view b) {
    PString out(a);
    out += b;
    return out;
}
template <std::size_t A>
constexpr PString operator+(std::string_view a, const PStr<A>& b) {
    PString out(a);
    out += b;
    return out;
}
template <std::size_t A, std::size_t N>
constexpr PString operator+(const PStr<A>& a, const cp437::detail::Cp437Literal<N>& b) {
    return a + b.view();
}
template <std::size_t N, std::size_t A>
constexpr PString operator+(const cp437::detail::Cp437Literal<N>& a, const PStr<A>& b) {
    return a.view() + b;
}

// Position (from 1) of the first occurrence of `needle` in `haystack`, 0 when
// there is none. An empty needle is not found.
template <std::size_t A>
constexpr std::size_t Pos(std::string_view needle, const PStr<A>& haystack) {
    if (needle.empty())
        return 0;
    auto at = haystack.view().find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

// Up to `count` characters from position `index` (from 1); empty when index
// lies past the end.
template <std::size_t A>
constexpr PString Copy(const PStr<A>& s, std::size_t index, std::size_t count) {
    if (index < 1 || index > s.size())
        return PString();
    return PString(s.view().substr(index - 1, count));
}

// Removes up to `count` characters from position `index` (from 1). (No
// std::string here: libc++ 13 has no constexpr one.)
template <std::size_t A>
constexpr void Delete(PStr<A>& s, std::size_t index, std::size_t count) {
    if (index < 1 || index > s.size() || count == 0)
        return;
    std::size_t from = index - 1;
    std::size_t n = std::min(count, s.size() - from);
    for (std::size_t i = from; i + n < s.size(); ++i)
        s[i] = s[i + n];
    s.SetLength(s.size() - n);
}

// Inserts `what` in front of position `index` (from 1), keeping at most Max characters.
template <std::size_t A>
constexpr void Insert(std::string_view what, PStr<A>& s, std::size_t index) {
    if (index < 1)
        index = 1;
    if (index > s.size() + 1)
        index = s.size() + 1;
    std::array<char, A> out{};
    std::size_t length = 0;
    auto append = [&](std::string_view part) {
        for (std::size_t i = 0; i < part.size() && length < A; ++i)
            out[length++] = part[i];
    };
    append(s.view().substr(0, index - 1));
    append(what);
    append(s.view().substr(index - 1));
    s.Assign(std::string_view(out.data(), length));
}

// Decimal text of an integer, without leading blanks or zeros.
inline PString IntToStr(long long value) {
    return PString(std::to_string(value));
}

}  // namespace vague

/*
 * Folds text and compares numbers for predicates. textMatches sends both operands through fold,
 * which goes from UTF-8 to UTF-16, decomposes, drops marks or folds case as asked, recomposes and
 * returns to UTF-8; the results are then compared as bytes or handed to the wildcard matcher.
 * Numbers pass through toNumber into a tagged Number, and compareNumbers picks a comparison by the
 * two kinds without converting an integer to double. Three-way results become the answer for an
 * operator in holds. The functions keep no mutable state between calls.
 */
#include "platform/store/PredicateText.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cmath>
#include <vector>

namespace pellam::store::predicate_text {

namespace {

// Runs an ICU call that writes UTF-16 into a buffer, growing it once when the
// first guess was too small. Empty optional on failure.
template <typename F>
std::optional<std::u16string> icuWrite(F&& write, std::size_t guess) {
    // The extra unit leaves room for ICU's terminating NUL and keeps the buffer non-empty when the
    // guess is 0.
    std::u16string out(guess + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = write(out.data(), static_cast<int32_t>(out.size()), &status);
    // On overflow ICU still returns the full length it needs, so the second call gets exactly n +
    // 1 units. The status has to be cleared first, because ICU functions do nothing when handed a
    // failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n) + 1, u'\0');
        status = U_ZERO_ERROR;
        n = write(out.data(), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::u16string> toUtf16(std::string_view text) {
    return icuWrite(
        [&](UChar* dest, int32_t cap, UErrorCode* st) {
            int32_t len = 0;
            // The length arrives through an out-parameter and is passed on as the return value
            // icuWrite works with. UTF-8 of 1 to 3 bytes becomes one unit and of 4 bytes two, so
            // text.size() is enough room.
            u_strFromUTF8WithSub(dest, cap, &len, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                                 nullptr, st);
            return len;
        },
        text.size());
}

std::optional<std::u16string> normalize(const UNormalizer2* norm, const std::u16string& s) {
    // Decomposition can lengthen text, as U+00E9 becomes e plus U+0301, hence the doubled guess;
    // longer expansions take icuWrite's second pass.
    return icuWrite(
        [&](UChar* dest, int32_t cap, UErrorCode* st) {
            return unorm2_normalize(norm, s.data(), static_cast<int32_t>(s.size()), dest, cap, st);
        },
        s.size() * 2);
}

std::u16string withoutMarks(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(s.data(), i, n, c);
        // The text must already be decomposed: a precomposed U+00E9 is a letter and would pass
        // through whole. Spacing and enclosing marks have other categories and stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

std::optional<std::string> toUtf8(const std::u16string& s) {
    // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so this buffer is large enough without a retry.
    std::string out(s.size() * 3 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// The order of the steps matters. Decomposing comes first so that withoutMarks can see the marks,
// and recomposing comes last so that equivalent spellings end as equal bytes. With both options É
// becomes E plus U+0301, then E, then e. A failing step ends the chain with an empty optional.
std::optional<std::string> foldChecked(std::string_view text, Options options) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::nullopt;
    auto s = toUtf16(text);
    if (!s) return std::nullopt;
    s = normalize(nfd, *s);
    if (!s) return std::nullopt;
    if (options.diacriticInsensitive) s = withoutMarks(*s);
    if (options.caseInsensitive) {
        const std::u16string in = *s;
        // Full case folding can lengthen text, as when ß becomes ss. The eight spare units cover a
        // few such cases and icuWrite's retry the rest.
        s = icuWrite(
            [&](UChar* dest, int32_t cap, UErrorCode* st) {
                return u_strFoldCase(dest, cap, in.data(), static_cast<int32_t>(in.size()),
                                     U_FOLD_CASE_DEFAULT, st);
            },
            in.size() + 8);
        if (!s) return std::nullopt;
    }
    s = normalize(nfc, *s);
    if (!s) return std::nullopt;
    return toUtf8(*s);
}

// Code points of UTF-8 text; a byte that does not start a valid sequence
// stands for itself as U+FFFD, so malformed text still matches predictably.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte give the sequence length, with 0 for a byte that cannot
        // start one. For C3 A9, C3 >> 5 is 6, so len is 2, c starts as 3, and the second byte
        // makes it (3 << 6) | 0x29 = 0xE9.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Skipping a single byte lets the following bytes be tried as starts again: E2 82 and
            // then an a gives two U+FFFD and the a.
            ++i;
        } else {
            out.push_back(c);
            i += static_cast<std::size_t>(len);
        }
    }
    return out;
}

// Working on code points lets ? take a whole character instead of one byte. The pattern is parsed
// into pieces first, so an escaped * is already a Literal when matching starts.
bool likeMatches(std::string_view text, std::string_view pattern) {
    struct Piece {
        enum { Literal, Star, One } kind;
        char32_t c;
    };
    std::vector<Piece> pat;
    const auto p = codePoints(pattern);
    for (std::size_t i = 0; i < p.size(); ++i) {
        // A backslash at the very end has nothing to escape and falls through to the last branch
        // as a literal backslash.
        if (p[i] == U'\\' && i + 1 < p.size()) {
            pat.push_back({Piece::Literal, p[++i]});
        } else if (p[i] == U'*') {
            pat.push_back({Piece::Star, 0});
        } else if (p[i] == U'?') {
            pat.push_back({Piece::One, 0});
        } else {
            pat.push_back({Piece::Literal, p[i]});
        }
    }
    const auto t = codePoints(text);
    // Greedy match with backtracking to the last star: linear in practice,
    // never exponential.
    std::size_t ti = 0, pi = 0, starP = std::string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < pat.size() && pat[pi].kind == Piece::Star) {
            // The star starts by taking no characters. Its place in the pattern and the text is
            // kept so that a later mismatch can widen it.
            starP = pi++;
            starT = ti;
        } else if (pi < pat.size() &&
                   (pat[pi].kind == Piece::One || (pat[pi].kind == Piece::Literal && pat[pi].c == t[ti]))) {
            ++pi;
            ++ti;
        } else if (starP != std::string::npos) {
            // The last star swallows one more character and the rest of the pattern is tried
            // again. For *ab against aab, b fails at the second a, starT becomes 1, and ab then
            // matches from there.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < pat.size() && pat[pi].kind == Piece::Star) ++pi;
    // The text is used up here, and trailing stars match an empty run, so other pieces left over
    // mean no match.
    return pi == pat.size();
}

int sign(double x) {
    return x < 0 ? -1 : x > 0 ? 1 : 0;
}

// An integer against a double, exactly: the double's integral part decides,
// then its fraction.
int compareSignedReal(std::int64_t i, double d) {
    // The bounds are 2^63 and -2^63, both exact as doubles. They must be tested before the cast to
    // int64, which is undefined for values out of range. A NaN would pass both tests, but toNumber
    // turns it away.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double t = std::trunc(d);
    const auto ti = static_cast<std::int64_t>(t);
    if (i != ti) return i < ti ? -1 : 1;
    // The sign is turned because d is the right operand: 3 against 3.5 gives -sign(0.5) = -1, and
    // -3 against -3.5 gives 1.
    return -sign(d - t);
}

int compareUnsignedReal(std::uint64_t u, double d) {
    // A negative fraction such as -0.5 has to be settled here, since truncation would make it
    // equal to 0 before the fraction is looked at. The upper bound below is 2^64.
    if (d < 0) return 1;
    if (d >= 18446744073709551616.0) return -1;
    const double t = std::trunc(d);
    const auto tu = static_cast<std::uint64_t>(t);
    if (u != tu) return u < tu ? -1 : 1;
    return -sign(d - t);
}

int compareSignedUnsigned(std::int64_t i, std::uint64_t u) {
    // Settled before the cast, which would wrap -1 to the largest unsigned value.
    if (i < 0) return -1;
    const auto iu = static_cast<std::uint64_t>(i);
    return iu < u ? -1 : iu > u ? 1 : 0;
}

}  // namespace

std::string fold(std::string_view text, Options options) {
    // Without options there is no normalization either, so composed and decomposed spellings of é
    // stay different.
    if (!options.any()) return std::string(text);
    auto folded = foldChecked(text, options);
    // When folding fails the original text is compared instead, so callers get no error.
    return folded ? std::move(*folded) : std::string(text);
}

bool holds(Op op, int cmp) {
    switch (op) {
        case Op::Eq:
            return cmp == 0;
        case Op::Ne:
            return cmp != 0;
        case Op::Lt:
            return cmp < 0;
        case Op::Le:
            return cmp <= 0;
        case Op::Gt:
            return cmp > 0;
        case Op::Ge:
            return cmp >= 0;
        // The text operators have no meaning for a three-way result, so they do not hold.
        default:
            return false;
    }
}

bool textMatches(Op op, Options options, std::string_view text, std::string_view pattern) {
    const std::string a = fold(text, options);
    const std::string b = fold(pattern, options);
    switch (op) {
        // An empty pattern is a prefix, suffix and substring of every text, so these three
        // operators then hold.
        case Op::BeginsWith:
            return a.starts_with(b);
        case Op::EndsWith:
            return a.ends_with(b);
        case Op::Contains:
            return a.find(b) != std::string::npos;
        case Op::Like:
            return likeMatches(a, b);
        default: {
            // std::string compares bytes as unsigned, which for UTF-8 is code point order, not a
            // language's alphabetical order.
            const int c = a.compare(b);
            return holds(op, c < 0 ? -1 : c > 0 ? 1 : 0);
        }
    }
}

std::optional<Number> toNumber(const Value& v) {
    Number n;
    if (const auto* b = std::get_if<bool>(&v)) {
        n.kind = Number::Kind::Signed;
        // Booleans join the numbers as 0 and 1, so true compares equal to the integer 1 and to
        // 1.0.
        n.i = *b ? 1 : 0;
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        n.kind = Number::Kind::Signed;
        n.i = *i;
    } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
        n.kind = Number::Kind::Unsigned;
        n.u = *u;
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (std::isnan(*d)) return std::nullopt;
        n.kind = Number::Kind::Real;
        n.d = *d;
    } else {
        return std::nullopt;
    }
    return n;
}

int compareNumbers(const Number& a, const Number& b) {
    using K = Number::Kind;
    switch (a.kind) {
        case K::Signed:
            if (b.kind == K::Signed) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
            if (b.kind == K::Unsigned) return compareSignedUnsigned(a.i, b.u);
            return compareSignedReal(a.i, b.d);
        case K::Unsigned:
            // The mixed helpers take the signed or integer side first, so here and in the Real
            // case the operands are swapped and the result negated.
            if (b.kind == K::Signed) return -compareSignedUnsigned(b.i, a.u);
            if (b.kind == K::Unsigned) return a.u < b.u ? -1 : a.u > b.u ? 1 : 0;
            return compareUnsignedReal(a.u, b.d);
        case K::Real:
            if (b.kind == K::Signed) return -compareSignedReal(b.i, a.d);
            if (b.kind == K::Unsigned) return -compareUnsignedReal(b.u, a.d);
            return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
    }
    return 0;
}

}  // namespace pellam::store::predicate_text

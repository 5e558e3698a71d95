// Reading the predicate text format into the tree of PredicateAst.h.
//
//   predicate  := or
//   or         := and (("OR" | "||") and)*
//   and        := unary (("AND" | "&&") unary)*
//   unary      := ("NOT" | "!") unary | "(" or ")" | comparison
//   comparison := ["ANY" | "SOME"] expr operator ["[" c|d|cd "]"] expr
//   expr       := term ("&" term)*
//   term       := key path | SELF[.path] | %K[.path] | value | %@ | %d | "{" values "}" | "(" expr ")"
//
// Arguments are taken at lexing, in the order their placeholders appear, so
// the parser may back up (a "(" opens either a group or an expression)
// without consuming an argument twice.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "platform/store/PredicateAst.h"

namespace pellam::store {

namespace {

// Thrown by both the lexer and the parser. parseUnary catches it to try a second reading of a "(",
// and parsePredicateFormat turns what remains into an error value, so it doesn't leave this file's
// public function. `pos` is a byte offset into the format, counted from 0.
struct ParseFailure {
    std::size_t pos;
    std::string message;
};

// One lexical unit with its argument already substituted, so the parser needs neither the format
// nor the argument list. Tokens stay unchanged while parsing, because the parser may rewind and
// read the same one again.
struct Token {
    enum class Kind {
        End,
        Ident,       // text; escaped: written as #name, never a keyword
        Constant,    // value (number, text, or a %@ / %d argument)
        List,        // a %@ argument holding a list
        ArgKeyPath,  // a %K argument: text holds the key path
        Operator,    // text: = == != <> < <= =< > >= =>
        And,
        Or,
        Not,
        LParen,
        RParen,
        LBrace,
        RBrace,
        LBracket,
        RBracket,
        Comma,
        Dot,
        Amp,
    };
    Kind kind = Kind::End;
    std::size_t pos = 0;
    // Filled for tokens cut straight from the format and for %K. Numbers, quoted texts, %d and %@
    // leave it empty and carry their content in `value` or `list`.
    std::string text;
    bool escaped = false;
    Value value;
    std::vector<Value> list;
};

// Makes keyword matching independent of case. The cast matters: std::toupper is undefined for a
// negative char, which a byte of non-ASCII text can be.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool identStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
// A dot is no part of a name, so "folder.fid" becomes three tokens and the path is put together by
// parsePathTail.
bool identChar(char c) {
    return identStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Appends one code point as one to four UTF-8 bytes: U+20AC takes the third branch and gives E2 82
// AC. It makes no check of its own; the caller must have joined surrogate pairs and refused lone
// ones.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Cuts the format into tokens in one pass. It keeps only a view of the format, which must outlive
// it, and moves values out of its own argument vector, so run() is good for one call.
class Lexer {
  public:
    Lexer(std::string_view s, std::vector<PredicateArgument> args) : s_(s), args_(std::move(args)) {}

    // Lexes the whole format before any parsing, so a bad character near the end is reported ahead
    // of a grammar error near the start. The list is closed by an End token even for an empty
    // format, and Parser::take and Parser::peek rely on that.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (i_ >= s_.size()) break;
            out.push_back(next());
        }
        // Too few arguments fail in argument(), at the placeholder that lacks one. Too many can be
        // known only here, once each placeholder has taken its own.
        if (nextArg_ < args_.size())
            throw ParseFailure{s_.size(), std::to_string(args_.size()) +
                                              " arguments given but the format uses " +
                                              std::to_string(nextArg_)};
        Token end;
        end.pos = s_.size();
        out.push_back(end);
        return out;
    }

  private:
    // Also consumes: it moves i_ to just past the token. Callers must therefore have matched `len`
    // characters at `pos` already.
    Token make(Token::Kind k, std::size_t pos, std::size_t len) {
        Token t;
        t.kind = k;
        t.pos = pos;
        t.text = std::string(s_.substr(pos, len));
        i_ = pos + len;
        return t;
    }

    // substr shortens at the end of the format, so a literal that would run past it compares
    // unequal instead of reading out of bounds.
    bool at(std::string_view lit) const { return s_.substr(i_, lit.size()) == lit; }

    // Expects i_ on a character that isn't a space, as run() arranges. Each path either moves i_
    // forward or throws, which is what ends run()'s loop.
    Token next() {
        const std::size_t p = i_;
        const char c = s_[i_];
        using K = Token::Kind;
        // Two-character operators go before the single characters of the switch. Otherwise "<="
        // would come out as "<" and "=", "!=" as a NOT and "=", and "&&" as two bitwise ANDs.
        for (std::string_view op : {"==", "!=", "<>", "<=", "=<", ">=", "=>"})
            if (at(op)) return make(K::Operator, p, 2);
        if (at("&&")) return make(K::And, p, 2);
        if (at("||")) return make(K::Or, p, 2);
        switch (c) {
            case '=':
            case '<':
            case '>':
                return make(K::Operator, p, 1);
            case '!':
                return make(K::Not, p, 1);
            case '&':
                return make(K::Amp, p, 1);
            case '(':
                return make(K::LParen, p, 1);
            case ')':
                return make(K::RParen, p, 1);
            case '{':
                return make(K::LBrace, p, 1);
            case '}':
                return make(K::RBrace, p, 1);
            case '[':
                return make(K::LBracket, p, 1);
            case ']':
                return make(K::RBracket, p, 1);
            case ',':
                return make(K::Comma, p, 1);
            case '.':
                return make(K::Dot, p, 1);
            case '\'':
            case '"':
                return quoted();
            case '%':
                return argument();
            // "#in" names a key called "in". The token's position is moved back to the '#', while
            // its text holds the name alone.
            case '#': {
                if (i_ + 1 >= s_.size() || !identStart(s_[i_ + 1]))
                    throw ParseFailure{p, "'#' must be followed by a name"};
                ++i_;
                Token t = identifier();
                t.pos = p;
                t.escaped = true;
                return t;
            }
            default:
                break;
        }
        // A minus counts only as the sign of a number directly after it. There is no subtraction:
        // "a -1" gives a name followed by the constant -1, which the parser then rejects.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))))
            return number();
        if (identStart(c)) return identifier();
        throw ParseFailure{p, std::string("unexpected character '") + c + "'"};
    }

    Token identifier() {
        std::size_t e = i_;
        while (e < s_.size() && identChar(s_[e])) ++e;
        return make(Token::Kind::Ident, i_, e - i_);
    }

    // Reads hexadecimal, integer or real constants. Integers become int64 where they fit and
    // uint64 above that, so 9223372036854775807 is signed and 9223372036854775808 unsigned. The
    // end `e` is found first and from_chars must then use exactly that stretch.
    Token number() {
        const std::size_t p = i_;
        std::size_t e = i_;
        if (s_[e] == '-') ++e;
        Token t;
        t.kind = Token::Kind::Constant;
        t.pos = p;
        const bool negative = s_[p] == '-';
        // Hexadecimal takes a lower-case "0x" and no sign. "-0x10" goes to the decimal branch,
        // which stops after "-0" and fails at the 'x' in the check at the end.
        if (!negative && s_.substr(e, 2) == "0x") {
            e += 2;
            const std::size_t digits = e;
            while (e < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[e]))) ++e;
            std::uint64_t u = 0;
            auto r = std::from_chars(s_.data() + digits, s_.data() + e, u, 16);
            if (e == digits || r.ec != std::errc()) throw ParseFailure{p, "malformed hexadecimal number"};
            t.value =
                u <= static_cast<std::uint64_t>(INT64_MAX) ? Value(static_cast<std::int64_t>(u)) : Value(u);
        } else {
            while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
            bool real = false;
            // The dot belongs to the number only if a digit follows. In "1.x" the constant ends at
            // 1 and the dot becomes a token of its own.
            if (e + 1 < s_.size() && s_[e] == '.' && std::isdigit(static_cast<unsigned char>(s_[e + 1]))) {
                real = true;
                ++e;
                while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
            }
            if (e < s_.size() && (s_[e] == 'e' || s_[e] == 'E')) {
                // Looks ahead with `x` and moves `e` only once a digit is found. "2e-3" is read
                // whole; in "2e" the 'e' is left over, and the check after the number rejects it.
                std::size_t x = e + 1;
                if (x < s_.size() && (s_[x] == '+' || s_[x] == '-')) ++x;
                if (x < s_.size() && std::isdigit(static_cast<unsigned char>(s_[x]))) {
                    real = true;
                    e = x;
                    while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
                }
            }
            const char* b = s_.data() + p;
            const char* end = s_.data() + e;
            if (real) {
                double d = 0;
                auto r = std::from_chars(b, end, d);
                if (r.ec != std::errc() || r.ptr != end) throw ParseFailure{p, "malformed number"};
                t.value = d;
            } else {
                std::int64_t i = 0;
                auto r = std::from_chars(b, end, i);
                if (r.ec == std::errc() && r.ptr == end) {
                    t.value = i;
                } else {
                    // The signed reading failed, so the number is too large or too small for
                    // int64. A negative one has no unsigned form and is refused, as is anything
                    // above 18446744073709551615.
                    std::uint64_t u = 0;
                    auto ru = std::from_chars(b, end, u);
                    if (negative || ru.ec != std::errc() || ru.ptr != end)
                        throw ParseFailure{p, "number out of the 64-bit range"};
                    t.value = u;
                }
            }
        }
        // Without this, "12abc" would be read as the constant 12 followed by a name, and the error
        // would point at the wrong place.
        if (e < s_.size() && identChar(s_[e])) throw ParseFailure{p, "malformed number"};
        i_ = e;
        return t;
    }

    // Reads up to the same quote character that opened the text, so the other kind may stand
    // inside unescaped. Placeholders are not looked for here: '%@' within quotes is plain text and
    // takes no argument.
    Token quoted() {
        const std::size_t p = i_;
        const char q = s_[i_++];
        std::string out;
        while (i_ < s_.size() && s_[i_] != q) {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop with i_ at the end, so it is
            // reported as a text that is not closed.
            if (i_ >= s_.size()) break;
            // i_ already stands after the backslash, so one less is the offset of the escape
            // itself, which its errors report.
            const std::size_t escPos = i_ - 1;
            c = s_[i_++];
            switch (c) {
                case '\\':
                case '\'':
                case '"':
                    out += c;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    // from_chars stops at the first character that is no hexadecimal digit and
                    // still succeeds with fewer than four, so the end pointer is compared too. The
                    // length test comes first to keep the range inside the format.
                    if (i_ + 4 > s_.size() ||
                        std::from_chars(s_.data() + i_, s_.data() + i_ + 4, cp, 16).ptr != s_.data() + i_ + 4)
                        throw ParseFailure{escPos, "\\u needs four hexadecimal digits"};
                    i_ += 4;
                    // A surrogate pair written as two \u escapes is one character.
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(i_, 2) == "\\u" && i_ + 6 <= s_.size()) {
                        std::uint32_t lo = 0;
                        if (std::from_chars(s_.data() + i_ + 2, s_.data() + i_ + 6, lo, 16).ptr ==
                                s_.data() + i_ + 6 &&
                            lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            i_ += 6;
                        }
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF)
                        throw ParseFailure{escPos, "\\u escape of a lone surrogate"};
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    throw ParseFailure{escPos, std::string("unknown escape '\\") + c + "' in a quoted text"};
            }
        }
        // The loop ends either on the closing quote or at the end of the format; only the first
        // case may go on to skip the quote.
        if (i_ >= s_.size()) throw ParseFailure{p, "quoted text is not closed"};
        ++i_;
        Token t;
        t.kind = Token::Kind::Constant;
        t.pos = p;
        t.value = std::move(out);
        return t;
    }

    // Takes the next argument and checks it against its placeholder: %K wants a KeyPath or a text
    // value, %d an integer or bool, and %@ any value or list but not a KeyPath. Messages number
    // arguments from 1, while args_ is indexed from 0.
    Token argument() {
        const std::size_t p = i_;
        if (i_ + 1 >= s_.size()) throw ParseFailure{p, "'%' at the end of the format"};
        const char placeholder = s_[i_ + 1];
        if (placeholder != '@' && placeholder != 'd' && placeholder != 'K')
            throw ParseFailure{p,
                               std::string("unknown placeholder '%") + placeholder + "' (use %@, %d or %K)"};
        i_ += 2;
        if (nextArg_ >= args_.size())
            throw ParseFailure{p, "no argument for placeholder number " + std::to_string(nextArg_ + 1)};
        const std::size_t argNo = ++nextArg_;
        PredicateArgument& arg = args_[argNo - 1];
        const std::string which = "argument " + std::to_string(argNo);
        Token t;
        t.pos = p;
        if (placeholder == 'K') {
            t.kind = Token::Kind::ArgKeyPath;
            if (auto* kp = std::get_if<KeyPath>(&arg)) {
                t.text = kp->path;
            } else if (auto* v = std::get_if<Value>(&arg); v && std::holds_alternative<std::string>(*v)) {
                t.text = std::get<std::string>(*v);
            } else {
                throw ParseFailure{p, which + " for %K must be a key path"};
            }
            return t;
        }
        if (std::holds_alternative<KeyPath>(arg))
            throw ParseFailure{p, which + " is a key path; use %K for it"};
        if (placeholder == 'd') {
            const auto* v = std::get_if<Value>(&arg);
            if (!v || !(std::holds_alternative<std::int64_t>(*v) ||
                        std::holds_alternative<std::uint64_t>(*v) || std::holds_alternative<bool>(*v)))
                throw ParseFailure{p, which + " for %d must be an integer"};
            t.kind = Token::Kind::Constant;
            // A bool given for %d turns into the integer 1 or 0. Given for %@ it stays a bool.
            t.value = std::holds_alternative<bool>(*v) ? Value(std::int64_t{std::get<bool>(*v) ? 1 : 0}) : *v;
            return t;
        }
        if (auto* list = std::get_if<std::vector<Value>>(&arg)) {
            t.kind = Token::Kind::List;
            // Moving is possible because nextArg_ only grows, so no later placeholder comes back
            // to this argument.
            t.list = std::move(*list);
        } else {
            t.kind = Token::Kind::Constant;
            // Key paths were refused above and lists handled in the other branch, so a single
            // Value is what is left to get.
            t.value = std::move(std::get<Value>(arg));
        }
        return t;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<PredicateArgument> args_;
    // Number of arguments taken so far, which is also the index of the next one.
    std::size_t nextArg_ = 0;
};

using NodePtr = std::shared_ptr<const Predicate::Node>;
using predicate_text::Op;

// Recursive descent over the tokens, with one method per grammar rule and i_ as the shared
// position. A method that succeeds leaves i_ just after what it read; one that fails throws and
// leaves i_ wherever it got to, and parseUnary puts it back before a second attempt.
class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    // parseOr stops at the first token it can't use, so the End check is what rejects leftovers
    // such as the second comparison in "a = 1 b = 2".
    NodePtr run() {
        if (peek().kind == Token::Kind::End) throw ParseFailure{0, "empty predicate"};
        NodePtr n = parseOr();
        if (peek().kind != Token::Kind::End)
            fail("unexpected '" + peek().text + "' after a complete predicate");
        return n;
    }

  private:
    const Token& peek() const { return t_[i_]; }
    // Doesn't step past the last token. Since that token is End, peek() stays valid however often
    // take() is called.
    const Token& take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }
    // Reports the position of the current token, so it must be called before that token is taken.
    [[noreturn]] void fail(const std::string& m) const { throw ParseFailure{peek().pos, m}; }
    // `kw` must be given in upper case, as only the token's text is converted. A name written with
    // '#' doesn't match.
    bool keyword(const char* kw) const {
        return peek().kind == Token::Kind::Ident && !peek().escaped && upper(peek().text) == kw;
    }
    // Used to refuse a reserved word where a key path starts. Keys after a dot aren't checked, so
    // "folder.in" is a valid path while a bare "in" needs the '#'.
    static bool isKeyword(const Token& t) {
        static const char* const kws[] = {"AND",        "OR",       "NOT",      "IN",    "ANY", "SOME",
                                          "BEGINSWITH", "ENDSWITH", "CONTAINS", "LIKE",  "NIL", "NULL",
                                          "YES",        "NO",       "TRUE",     "FALSE", "SELF"};
        if (t.kind != Token::Kind::Ident || t.escaped) return false;
        const std::string u = upper(t.text);
        for (const char* k : kws)
            if (u == k) return true;
        return false;
    }
    void expect(Token::Kind k, const char* what) {
        if (peek().kind != k) fail(std::string("expected ") + what);
        take();
    }

    // A single part is returned as it is, which keeps the rule that And and Or nodes have at least
    // two children. Longer chains stay flat: "a = 1 AND b = 2 AND c = 3" gives one And with three
    // children.
    NodePtr combine(Predicate::Node::Kind kind, std::vector<NodePtr> parts) {
        if (parts.size() == 1) return parts.front();
        auto n = std::make_shared<Predicate::Node>();
        n->kind = kind;
        n->children = std::move(parts);
        return n;
    }

    // Calling parseAnd for each part makes AND bind tighter: "a = 1 OR b = 2 AND c = 3" becomes an
    // Or of the first comparison and an And of the other two.
    NodePtr parseOr() {
        std::vector<NodePtr> parts{parseAnd()};
        while (peek().kind == Token::Kind::Or || keyword("OR")) {
            take();
            parts.push_back(parseAnd());
        }
        return combine(Predicate::Node::Kind::Or, std::move(parts));
    }

    NodePtr parseAnd() {
        std::vector<NodePtr> parts{parseUnary()};
        while (peek().kind == Token::Kind::And || keyword("AND")) {
            take();
            parts.push_back(parseUnary());
        }
        return combine(Predicate::Node::Kind::And, std::move(parts));
    }

    // Nesting is bounded so that no format can exhaust the stack.
    struct Depth {
        // Checks before counting. When it throws, the destructor doesn't run, so depth_ must not
        // have been raised yet.
        explicit Depth(Parser& p) : p_(p) {
            if (p_.depth_ >= kMaxDepth) p_.fail("the predicate is nested too deeply");
            ++p_.depth_;
        }
        // Runs during exception unwinding too, so depth_ is right again when parseUnary catches a
        // failed group and tries the comparison.
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };
    // Limits the parseUnary and parseTerm calls open at one time, counted together. "(a = 1)"
    // reaches three: one for the group, one for the predicate inside it and one for the term.
    static constexpr int kMaxDepth = 100;

    // NOT applies to the one unary that follows, so "NOT a = 1 AND b = 2" negates only the first
    // comparison. A "(" is the ambiguous case: its meaning shows only further on.
    NodePtr parseUnary() {
        Depth depth(*this);
        if (peek().kind == Token::Kind::Not || keyword("NOT")) {
            const std::size_t pos = take().pos;
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Kind::Not;
            n->pos = pos;
            n->children.push_back(parseUnary());
            return n;
        }
        if (peek().kind == Token::Kind::LParen) {
            // Either a group of predicates or an expression such as
            // "(msgType & %@) = %@"; try the group first.
            const std::size_t saved = i_;
            try {
                take();
                NodePtr n = parseOr();
                expect(Token::Kind::RParen, "')'");
                return n;
            } catch (const ParseFailure& asGroup) {
                // The failed group left i_ somewhere inside the parentheses. Rewinding is enough
                // to start over, because arguments already sit in their tokens.
                i_ = saved;
                try {
                    return parseComparison();
                } catch (const ParseFailure& asComparison) {
                    // The reading that got further is the likelier one, so its error is kept, and
                    // a tie goes to the group. In "(a = )" the group fails at 5 and the comparison
                    // at 3, so the group's error is shown; in "(a & 1) =" the group fails at 6 and
                    // the comparison at the end of the format.
                    throw asComparison.pos > asGroup.pos ? asComparison : asGroup;
                }
            }
        }
        return parseComparison();
    }

    // Builds one Compare node in the order left side, operator, options, right side. The options
    // have to be known before the right side is processed, as they decide how an IN list is folded
    // and indexed.
    NodePtr parseComparison() {
        auto n = std::make_shared<Predicate::Node>();
        n->kind = Predicate::Node::Kind::Compare;
        n->pos = peek().pos;
        // The word is accepted and leaves no mark in the node: "ANY x = 1" and "x = 1" give the
        // same comparison apart from their positions.
        if (keyword("ANY") || keyword("SOME")) take();
        n->lhs = parseExpr();
        const Token& opTok = peek();
        if (opTok.kind == Token::Kind::Operator) {
            const std::string& o = opTok.text;
            n->op = (o == "=" || o == "==")    ? Op::Eq
                    : (o == "!=" || o == "<>") ? Op::Ne
                    : o == "<"                 ? Op::Lt
                    : (o == "<=" || o == "=<") ? Op::Le
                    : o == ">"                 ? Op::Gt
                                               : Op::Ge;
        } else if (keyword("IN")) {
            n->op = Op::Eq;
            n->in = true;
        } else if (keyword("BEGINSWITH")) {
            n->op = Op::BeginsWith;
        } else if (keyword("ENDSWITH")) {
            n->op = Op::EndsWith;
        } else if (keyword("CONTAINS")) {
            n->op = Op::Contains;
        } else if (keyword("LIKE")) {
            n->op = Op::Like;
        } else {
            fail("expected a comparison operator");
        }
        take();
        if (peek().kind == Token::Kind::LBracket) parseOptions(n->options);
        n->rhs = parseExpr();
        // Only texts are folded and other elements are left out, so positions in foldedList need
        // not match those in rhs.list. This must come before indexInList, which copies the result.
        if (n->in && n->options.any() && n->rhs.kind == PredicateExpr::Kind::List)
            for (const Value& v : n->rhs.list)
                if (const auto* text = std::get_if<std::string>(&v))
                    n->foldedList.push_back(predicate_text::fold(*text, n->options));
        if (n->in && n->rhs.kind == PredicateExpr::Kind::List) indexInList(*n);
        return n;
    }

    // Fills inIndex from a complete rhs.list: first one position per kind of value, then the
    // sorted groups. An empty list leaves everything empty.
    static void indexInList(Predicate::Node& n) {
        auto& index = n.inIndex;
        std::vector<std::size_t> kinds;
        for (std::size_t k = 0; k < n.rhs.list.size(); ++k) {
            const Value& v = n.rhs.list[k];
            const auto* d = std::get_if<double>(&v);
            const auto* u = std::get_if<std::uint64_t>(&v);
            // Multiplying the variant index by 4 leaves room for two flags, so a NaN counts as a
            // different kind from other doubles, and a uint64 above the int64 maximum as different
            // from a smaller one. With variant index 3, for instance, the codes lie from 12 to 15.
            const std::size_t kind = v.index() * 4 + (d && *d != *d ? 1 : 0) +
                                     (u && *u > static_cast<std::uint64_t>(INT64_MAX) ? 2 : 0);
            if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
            kinds.push_back(kind);
            index.firstOfEachKind.push_back(k);
        }
        // Under [c] or [d] only texts are indexed; numbers and bytes in the list are left out.
        if (n.options.any()) {
            index.texts = n.foldedList;
        } else {
            for (const Value& v : n.rhs.list) {
                if (const auto* text = std::get_if<std::string>(&v)) {
                    index.texts.push_back(*text);
                } else if (const auto* bytes = std::get_if<Bytes>(&v)) {
                    index.bytes.push_back(*bytes);
                } else if (auto number = predicate_text::toNumber(v)) {
                    index.numbers.push_back(*number);
                }
            }
        }
        // A binary search must use the orders applied here: the default one for texts and bytes,
        // numberLess for numbers.
        std::sort(index.texts.begin(), index.texts.end());
        std::sort(index.bytes.begin(), index.bytes.end());
        std::sort(index.numbers.begin(), index.numbers.end(), predicate_text::numberLess);
    }

    // "[cd]" arrives as a bracket, one name and a bracket, so the letters are read from that name.
    // Their order and repetition don't matter, while "[]" fails because the name is missing.
    void parseOptions(predicate_text::Options& o) {
        take();
        if (peek().kind != Token::Kind::Ident) fail("expected options such as [c], [d] or [cd]");
        for (char c : peek().text) {
            if (c == 'c' || c == 'C') {
                o.caseInsensitive = true;
            } else if (c == 'd' || c == 'D') {
                o.diacriticInsensitive = true;
            } else {
                fail(std::string("unknown comparison option '") + c + "'");
            }
        }
        take();
        expect(Token::Kind::RBracket, "']'");
    }

    // Groups from the left, which decides what can be folded: "6 & 3 & x" becomes 2 & x, while "x
    // & 6 & 3" keeps both constants.
    PredicateExpr parseExpr() {
        PredicateExpr e = parseTerm();
        while (peek().kind == Token::Kind::Amp) {
            const std::size_t pos = take().pos;
            PredicateExpr rhs = parseTerm();
            e = bitAnd(std::move(e), std::move(rhs), pos);
        }
        return e;
    }

    // Folds what is known now: no value on either side gives no value, two
    // integer constants give their result.
    static PredicateExpr bitAnd(PredicateExpr a, PredicateExpr b, std::size_t pos) {
        PredicateExpr r;
        r.pos = pos;
        if (a.isNilConstant() || b.isNilConstant()) {
            r.kind = PredicateExpr::Kind::Constant;
            return r;
        }
        if (a.kind == PredicateExpr::Kind::Constant && b.kind == PredicateExpr::Kind::Constant) {
            // Gives the 64-bit pattern of an integer or bool. Other kinds give no bits, and the
            // operation is then kept as a BitAnd node. Signed values keep their two's complement
            // form, so -1 & 5 is 5.
            auto bits = [](const Value& v) -> std::optional<std::uint64_t> {
                if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<std::uint64_t>(*i);
                if (auto* u = std::get_if<std::uint64_t>(&v)) return *u;
                if (auto* x = std::get_if<bool>(&v)) return *x ? 1 : 0;
                return std::nullopt;
            };
            auto x = bits(a.value), y = bits(b.value);
            if (x && y) {
                r.kind = PredicateExpr::Kind::Constant;
                // The result is unsigned as soon as one side is, so a high bit set in a uint64
                // doesn't turn it into a negative number.
                const bool isUnsigned = std::holds_alternative<std::uint64_t>(a.value) ||
                                        std::holds_alternative<std::uint64_t>(b.value);
                r.value = isUnsigned ? Value(*x & *y) : Value(static_cast<std::int64_t>(*x & *y));
                return r;
            }
        }
        r.kind = PredicateExpr::Kind::BitAnd;
        r.operands.push_back(std::move(a));
        r.operands.push_back(std::move(b));
        return r;
    }

    void parsePathTail(PredicateExpr& e) {
        while (peek().kind == Token::Kind::Dot) {
            take();
            if (peek().kind == Token::Kind::ArgKeyPath) {
                appendKeyPathArgument(e);
            } else if (peek().kind == Token::Kind::Ident) {
                e.path.push_back(take().text);
            } else {
                fail("expected a key after '.'");
            }
        }
    }

    // The key path text of a %K argument, split at its dots.
    void appendKeyPathArgument(PredicateExpr& e) {
        // The reference stays valid through the loop because the token vector doesn't change after
        // construction.
        const Token& t = take();
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = t.text.find('.', start);
            e.path.push_back(t.text.substr(start, dot == std::string::npos ? dot : dot - start));
            // Catches an empty path as well as a leading, trailing or doubled dot: "a..b" fails at
            // its second part. The offset is that of the placeholder, since the path text isn't in
            // the format.
            if (e.path.back().empty()) throw ParseFailure{t.pos, "the key path given for %K is malformed"};
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    }

    // Reads one operand. Parentheses here enclose an expression and not a predicate, and the
    // result keeps the inner expression's position instead of that of the "(".
    PredicateExpr parseTerm() {
        Depth depth(*this);
        PredicateExpr e;
        const Token& t = peek();
        e.pos = t.pos;
        switch (t.kind) {
            case Token::Kind::LParen: {
                take();
                e = parseExpr();
                expect(Token::Kind::RParen, "')'");
                return e;
            }
            case Token::Kind::Constant:
                e.kind = PredicateExpr::Kind::Constant;
                // Copied, not moved, here and for lists: after a failed group parseUnary rewinds,
                // and the same token must still hold its value.
                e.value = take().value;
                return e;
            case Token::Kind::List:
                e.kind = PredicateExpr::Kind::List;
                e.list = take().list;
                return e;
            case Token::Kind::ArgKeyPath:
                e.kind = PredicateExpr::Kind::KeyPath;
                appendKeyPathArgument(e);
                parsePathTail(e);
                return e;
            case Token::Kind::LBrace:
                return parseList();
            case Token::Kind::Ident:
                break;
            default:
                fail("expected a key path or a value");
        }
        // An escaped name gives an empty text here, which equals no keyword, so "#nil" goes on to
        // become a key path.
        const std::string u = t.escaped ? std::string() : upper(t.text);
        e.kind = PredicateExpr::Kind::Constant;
        if (u == "NIL" || u == "NULL") {
            // `value` is left as constructed, and that is how nil is expressed; isNilConstant
            // tests for it.
            take();
            return e;
        }
        if (u == "YES" || u == "TRUE" || u == "NO" || u == "FALSE") {
            take();
            e.value = (u == "YES" || u == "TRUE");
            return e;
        }
        e.kind = PredicateExpr::Kind::KeyPath;
        if (u == "SELF") {
            // The path stays empty, which stands for the object itself. In "SELF.name" the tail
            // then adds "name", so the result equals a plain "name".
            take();
            parsePathTail(e);
            return e;
        }
        if (isKeyword(t)) fail("expected a key path or a value, found the keyword '" + t.text + "'");
        e.path.push_back(take().text);
        parsePathTail(e);
        return e;
    }

    // Called on the "{". "{}" gives an empty list, but a trailing comma as in "{1,}" fails, since
    // a term must follow each comma.
    PredicateExpr parseList() {
        PredicateExpr e;
        e.kind = PredicateExpr::Kind::List;
        e.pos = take().pos;
        if (peek().kind == Token::Kind::RBrace) {
            take();
            return e;
        }
        for (;;) {
            // Items may be any term that comes down to a constant, so "(6 & 3)" is accepted and
            // stored as 2. A key path or a nested list is refused at its own position.
            PredicateExpr item = parseTerm();
            if (item.kind != PredicateExpr::Kind::Constant)
                throw ParseFailure{item.pos, "a list between { } holds only values"};
            e.list.push_back(std::move(item.value));
            if (peek().kind == Token::Kind::RBrace) break;
            expect(Token::Kind::Comma, "',' or '}'");
        }
        take();
        return e;
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
    // Shared by all open calls through Depth, and back at 0 once parsing ends, whether it
    // succeeded or threw.
    int depth_ = 0;
};

}  // namespace

// Joins the keys with dots and adds no '#' escapes, so the text is meant for messages: a first key
// named "in" would not parse again as written.
std::string PredicateExpr::pathText() const {
    if (path.empty()) return "SELF";
    std::string out;
    for (const auto& p : path) out += (out.empty() ? "" : ".") + p;
    return out;
}

Error predicateError(long code, const std::string& message) {
    return Error{"pellam.store.predicate", code, message};
}

// Runs the lexer to its end, then the parser. Only ParseFailure becomes an error value; other
// exceptions, such as a failed allocation, pass through to the caller. `format` is read again for
// the message, so its characters must stay valid for the whole call.
Result<std::shared_ptr<const Predicate::Node>> parsePredicateFormat(std::string_view format,
                                                                    std::vector<PredicateArgument> args) {
    try {
        Lexer lexer(format, std::move(args));
        Parser parser(lexer.run());
        return parser.run();
    } catch (const ParseFailure& f) {
        return predicateError(kPredicateParseError, "predicate \"" + std::string(format) + "\": " +
                                                        f.message + " at offset " + std::to_string(f.pos));
    }
}

}  // namespace pellam::store

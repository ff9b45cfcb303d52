/*
 * Runs the token readers on small pieces of text and compares, as strings, both what a reader
 * gives and what it leaves behind. One table drives them: `Source` turns a row's input into
 * tokens, `run` dispatches on the enum and renders the outcome, and draining the cursor shows the
 * rest. Checking the rest matters because the readers differ in whether they consume a token they
 * reject. A second test looks at the two ends of an error's span directly.
 */
#include "src/token.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// Selects the reader a table row exercises. Paren covers both overloads of `parse_paren`, since
// the one taking an identifier forwards to the one taking text and a span.
enum class Reader {
  Paren,
  Punct,
  Literal,
  OptionalParen,
  OptionalPunct,
  OptionalKeyword,
  End,
};

const char* name(Reader r) {
  switch (r) {
    case Reader::Paren:
      return "parse_paren";
    case Reader::Punct:
      return "parse_punct";
    case Reader::Literal:
      return "parse_literal";
    case Reader::OptionalParen:
      return "parse_optional_paren";
    case Reader::OptionalPunct:
      return "parse_optional_punct";
    case Reader::OptionalKeyword:
      return "parse_optional_keyword";
    case Reader::End:
      return "parse_end";
  }
  // Reached only by a value outside the enumerators, since every case returns.
  return "?";
}

// Runs one reader on a cursor over `input` (spans from 1 on) and renders what it gave: the token
// with its span, "ok", "true"/"false", "none", or "<message> @ <text the error covers>".
std::string run(Reader reader, const char* arg, Cursor& it, Source& src) {
  switch (reader) {
    case Reader::Paren: {
      // The introducer is made after the input was lexed, and the input's spans still start at 1.
      // When nothing follows, the error covers this identifier, which is why those rows end in `@
      // since` or the like.
      Ident introducer = src.ident(arg);
      Result<Group> g = token::parse_paren(introducer, it);
      return g.ok() ? std::string(dump(TokenStream(g.value()), true)) : src.describe(g);
    }
    case Reader::Punct:
      // Only the first byte of `arg` is used, so a row must give its punct as a single ASCII
      // character.
      return src.describe(token::parse_punct(it, char32_t(arg[0])));
    case Reader::Literal: {
      Result<Literal> lit = token::parse_literal(it);
      return lit.ok() ? std::string(dump(TokenStream(lit.value()), true)) : src.describe(lit);
    }
    case Reader::OptionalParen: {
      Optional<Group> g = token::parse_optional_paren(it);
      return g ? std::string(dump(TokenStream(*g), true)) : "none";
    }
    case Reader::OptionalPunct:
      return token::parse_optional_punct(it, char32_t(arg[0])) ? "true" : "false";
    case Reader::OptionalKeyword: {
      Optional<Span> span = token::parse_optional_keyword(it, arg);
      // The reader returns no token, only a span, so the rendering is the bare number: `@1` for a
      // keyword that is the first token of the input.
      return span ? "@" + std::to_string(span->id) : "none";
    }
    case Reader::End:
      return src.describe(token::parse_end(it));
  }
  return "?";
}

TEST(Readers, ConsumeAndReportAsSpecified) {
  struct Case {
    // The reader also decides what `arg` means: the introducer for Paren, the character for the
    // punct readers, the word for OptionalKeyword. The others ignore it and their rows leave it
    // empty.
    Reader reader;
    const char* arg;
    const char* input;
    const char* result;
    // What the cursor still holds afterwards.
    const char* rest;
  };
  // In the inputs `«` and `»` delimit an invisible group, which takes a span number of its own
  // before its contents. In `«(1.34)»` the invisible group is 1, the parenthesis 2 and the literal
  // 3, so the result reads `(1.34@3)@2`. The readers look through such groups, and an empty one
  // counts as the end of the input. On `x y` the Punct reader fails yet leaves only `y`, whereas
  // Paren rows that fail on a token still have it in the rest.
  const Case cases[] = {
      {Reader::Paren, "since", "(1.34)", "(1.34@2)@1", ""},
      {Reader::Paren, "since", "(1.34) x", "(1.34@2)@1", "x"},
      {Reader::Paren, "since", "«(1.34)»", "(1.34@3)@2", ""},
      {Reader::Paren, "since", "", "expected `(` after `since` @ since", ""},
      {Reader::Paren, "before", "«»", "expected `(` after `before` @ before", ""},
      {Reader::Paren, "r#any", "", "expected `(` after `r#any` @ r#any", ""},
      {Reader::Paren, "since", "1.34", "expected `(` @ 1.34", "1.34"},
      {Reader::Paren, "since", "[1.34]", "expected `(` @ [1.34]", "[1.34]"},
      {Reader::Paren, "since", "{1.34}", "expected `(` @ {1.34}", "{1.34}"},
      {Reader::Paren, "since", "«[1.34]»", "expected `(` @ [1.34]", "[1.34]"},

      {Reader::Punct, ",", ",", "ok", ""},
      {Reader::Punct, ",", ", x", "ok", "x"},
      {Reader::Punct, ",", ",,", "ok", ","},
      {Reader::Punct, ",", "«,»", "ok", ""},
      {Reader::Punct, ",", "x y", "expected `,` @ x", "y"},
      {Reader::Punct, ",", ";", "expected `,` @ ;", ""},
      {Reader::Punct, ",", "(,)", "expected `,` @ (,)", ""},
      {Reader::Punct, ",", "\",\"", "expected `,` @ \",\"", ""},
      {Reader::Punct, ",", "", "expected `,` @ <call site>", ""},
      {Reader::Punct, "-", "-01", "ok", "01"},
      {Reader::Punct, "-", "01", "expected `-` @ 01", ""},
      {Reader::Punct, ".", "x", "expected `.` @ x", ""},

      {Reader::Literal, "", "1.34 x", "1.34@1", "x"},
      {Reader::Literal, "", "\"s\"", "\"s\"@1", ""},
      {Reader::Literal, "", "«b'x'»", "b'x'@2", ""},
      {Reader::Literal, "", "x 1", "expected literal @ x", "1"},
      {Reader::Literal, "", "(1)", "expected literal @ (1)", ""},
      {Reader::Literal, "", "-", "expected literal @ -", ""},
      {Reader::Literal, "", "", "expected literal @ <call site>", ""},

      {Reader::OptionalParen, "", "(a) b", "(a@2)@1", "b"},
      {Reader::OptionalParen, "", "«(a)»", "(a@3)@2", ""},
      {Reader::OptionalParen, "", "[a]", "none", "[a]"},
      {Reader::OptionalParen, "", "a (b)", "none", "a (b)"},
      {Reader::OptionalParen, "", "", "none", ""},

      {Reader::OptionalPunct, ",", ", x", "true", "x"},
      {Reader::OptionalPunct, ",", ",,", "true", ","},
      {Reader::OptionalPunct, ",", "«,»", "true", ""},
      {Reader::OptionalPunct, ",", "; x", "false", "; x"},
      {Reader::OptionalPunct, ",", "x", "false", "x"},
      {Reader::OptionalPunct, ",", "", "false", ""},
      {Reader::OptionalPunct, ".", ". 0", "true", "0"},

      {Reader::OptionalKeyword, "const", "const x", "@1", "x"},
      {Reader::OptionalKeyword, "const", "«const»", "@2", ""},
      {Reader::OptionalKeyword, "const", "constant", "none", "constant"},
      {Reader::OptionalKeyword, "const", "Const", "none", "Const"},
      {Reader::OptionalKeyword, "const", "r#const", "none", "r#const"},
      {Reader::OptionalKeyword, "const", "\"const\"", "none", "\"const\""},
      {Reader::OptionalKeyword, "const", "(const)", "none", "(const)"},
      {Reader::OptionalKeyword, "const", "", "none", ""},

      {Reader::End, "", "", "ok", ""},
      {Reader::End, "", "«» ««»»", "ok", ""},
      {Reader::End, "", "x y", "unexpected token @ x", "y"},
      {Reader::End, "", "«x» y", "unexpected token @ x", "y"},
      {Reader::End, "", "(a b)", "unexpected token @ (a b)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << name(c.reader) << "('" << c.arg << "') on: " << c.input);
    // A new source for each row keeps the expected span numbers independent of the rows before it.
    Source src;
    Cursor it(src(c.input));
    EXPECT_EQ(run(c.reader, c.arg, it, src), c.result);
    // Draining empties the cursor, so it has to come after the reader has run. The rest comes out
    // without its invisible groups: `«[1.34]»` leaves `[1.34]`.
    EXPECT_EQ(dump(it.drain()), c.rest);
  }
}

// Every error of a reader carries one span, the same at both ends.
TEST(Readers, ErrorsHaveOneSpan) {
  Source src;
  Cursor it(src("x"));
  Result<Literal> lit = token::parse_literal(it);
  // Stops the test on an unexpected success, since the lines below read the error.
  ASSERT_FALSE(lit.ok());
  EXPECT_EQ(lit.error().begin, Span{1});
  EXPECT_EQ(lit.error().end, Span{1});
}

}  // namespace
}  // namespace tolvane

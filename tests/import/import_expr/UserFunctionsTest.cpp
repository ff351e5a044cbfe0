// User functions of the program-wide list, their headers and bodies, and how
// the parser hands names to its OnEvaluate handler before or after them.
#include "import/ImpCnst.h"
#include "import/KVIPars.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using namespace tavix::importer;
using tavix::sys::TVarType;

namespace {

// Calculates one expression on a fresh parser, so nothing carries over between calls but the
// program-wide function list. The handler and the order flag must be set before Calculate, which
// is where names are resolved. The result is returned as a copy, because the parser ends with this
// function.
Variant Calc(const std::string& text, const TOnEvaluate& handler = {}, bool processBeforeEvent = false)
{
    TKVIParser parser;
    parser.SetText(text);
    parser.OnEvaluate = handler;
    parser.SetProcessBeforeEvent(processBeforeEvent);
    parser.Calculate();
    return parser.Value();
}

// Functions added by a test leave the program-wide list with it.
class ImportExprUserFunctions : public ::testing::Test {
protected:
    // Deletes from the end, so the functions that were there at the start keep their places. It
    // also runs after a failed ASSERT, which keeps one test's functions out of the next.
    void TearDown() override
    {
        while (ParserFunctions().Count() > initialCount_) ParserFunctions().Delete(ParserFunctions().Count() - 1);
    }
    tavix::sys::FormatSettingsGuard guard_{tavix::sys::TFormatSettings::English()};
    // Taken while the fixture is built, before the test body can add anything.
    const int initialCount_ = ParserFunctions().Count();
};

} // namespace

TEST_F(ImportExprUserFunctions, ProgramWideList)
{
    const struct {
        const char* text;
        const char* name;
        std::vector<std::string> arguments;
        const char* body;
        const char* category;
        const char* subCategory;
    } expected[] = {
        {"SQR1(x)=x*x", "SQR1", {"x"}, "x*x", "Functions", "Math"},
        {"SQRT1(x)=x^(1/2)", "SQRT1", {"x"}, "x^(1/2)", "Functions", "Math"},
        {"PI=3.14", "PI", {}, "3.14", "Constants", "<All>"},
    };
    // The loop reads the first three entries by index, and their order is part of the expectation.
    ASSERT_GE(ParserFunctions().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TKVIParserFunction* function = ParserFunctions().Items(i);
        // Stops here on null, since the checks below go through the pointer.
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->Text(), expected[i].text);
        EXPECT_EQ(function->Name(), expected[i].name);
        EXPECT_EQ(function->Arguments(), expected[i].arguments);
        EXPECT_EQ(function->Body(), expected[i].body);
        EXPECT_EQ(function->Category(), expected[i].category);
        EXPECT_EQ(function->SubCategory(), expected[i].subCategory);
    }
    // An index out of range gives null here, unlike the parameter collection, whose Items throws.
    EXPECT_EQ(ParserFunctions().Items(-1), nullptr);
    EXPECT_EQ(ParserFunctions().Items(ParserFunctions().Count()), nullptr);
    // Names are found without regard to case, but just as a whole: "SQR" does not find SQR1.
    EXPECT_EQ(ParserFunctions().Find("sqrt1"), ParserFunctions().Items(1));
    EXPECT_EQ(ParserFunctions().Find("SQR"), nullptr);

    EXPECT_EQ(Calc("sqr1(3)").AsDouble(), 9);
    // The inner call gives 4 and the outer squares it to 16. Both use the same function object, so
    // the argument left behind is the outer one, 4.
    EXPECT_EQ(Calc("SQR1(SQR1(2))").AsDouble(), 16);
    // The arguments of the latest call stay in the shared function object.
    EXPECT_EQ(ParserFunctions().Find("SQR1")->ArgumentValues()[0].AsDouble(), 4);
    // Slots past the arguments that were written stay empty.
    EXPECT_TRUE(ParserFunctions().Find("SQR1")->ArgumentValues()[1].IsEmpty());
}

TEST_F(ImportExprUserFunctions, Headers)
{
    // An empty message means the definition is accepted. A text without "=" is accepted too but
    // defines no name. Blanks inside names are dropped, so "F x" becomes "Fx", and what follows
    // the closing parenthesis is ignored, as in "F(x)extra(=1". Eleven arguments are the limit: a
    // to k pass, and l is refused. In the refused rows, the name column is not checked.
    const struct {
        std::string text;
        std::string name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"NoEquals", "", {}, ""},
        {"ADD2(a, b)=a+b", "ADD2", {"a", "b"}, ""},
        {"F(x y)=1", "F", {"xy"}, ""},
        {"F(x)extra(=1", "F", {"x"}, ""},
        {"F(,x)=1", "F", {"x"}, ""},
        {"F x=1", "Fx", {}, ""},
        {"1X(x)=x", "", {}, "Function \"1X(x)=x\" is not valid."},
        {"=5", "", {}, "Function \"=5\" is not valid."},
        {"(x)=5", "", {}, "Function \"(x)=5\" is not valid."},
        {"F(x=x", "F", {}, "Function header \"F(x\" is not valid."},
        {"F)x(=x", "F", {}, "Function header \"F)x(\" is not valid."},
        {"F(x(y)=x", "F", {}, "Function header \"F(x(y)\" is not valid."},
        {"F+x)=x", "F", {}, "Function header \"F+x)\" is not valid."},
        {"F(x+y)=x", "F", {}, "Function parse error: delimitor \",\" expected between arguments."},
        {"F(a,b,c,d,e,f,g,h,i,j,k)=k", "F", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, ""},
        {"F(a,b,c,d,e,f,g,h,i,j,k,l)=a", "F", {},
         "Function header \"F(a,b,c,d,e,f,g,h,i,j,k,l)\" names more than 11 arguments."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("definition: " + c.text);
        // A new object for each row, so a refused definition cannot leave parts behind for the
        // next one.
        TKVIParserFunction function;
        if (c.message.empty()) {
            function.SetText(c.text);
            EXPECT_EQ(function.Name(), c.name);
            EXPECT_EQ(function.Arguments(), c.arguments);
            // The text is kept as it was given, even where the name or the arguments had blanks
            // removed.
            EXPECT_EQ(function.Text(), c.text);
            continue;
        }
        try {
            function.SetText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const tavix::sys::Exception& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
        // Through the list, a refused definition adds nothing.
        const int count = ParserFunctions().Count();
        // Add must pass the error on to its caller; the count before and after shows that no
        // half-read function stays in the list.
        EXPECT_THROW(ParserFunctions().Add(c.text), tavix::sys::Exception);
        EXPECT_EQ(ParserFunctions().Count(), count);
    }
}

TEST_F(ImportExprUserFunctions, Bodies)
{
    // ADD2 must stay the first of these four, because the change of its body below finds it at
    // Count() - 4. TWICE shows the limit of a body: SQR1 is not looked up there and stands for its
    // own text, so with ABS(-3) = 3 the plus joins "SQR1" and 3 to "SQR13".
    ParserFunctions().Add("ADD2(a, b)=a+b");
    ParserFunctions().Add("TWICE(x)=SQR1(x)+ABS(x)");
    ParserFunctions().Add("LAST(a,b,c,d,e,f,g,h,i,j,k)=k");
    ParserFunctions().Add("EMPTY=");
    EXPECT_EQ(Calc("ADD2(1, 2)").AsDouble(), 3);
    // The same body joins texts, since plus follows the types of the values it gets.
    EXPECT_EQ(Calc("add2('a', 'b')").AsString(), "ab");
    // A slot without a written argument is empty, which adds as 0.
    EXPECT_EQ(Calc("ADD2(1)").AsDouble(), 1);
    // Null and empty differ: a written () is null and makes the whole sum null, while the missing
    // argument above is empty and counts as 0.
    EXPECT_TRUE(Calc("ADD2(1, ())").IsNull());
    // A body reaches its arguments and the built-ins, not other user functions.
    EXPECT_EQ(Calc("TWICE(-3)").AsString(), "SQR13");
    // Fills all eleven slots, so the last one must be reached as well.
    EXPECT_EQ(Calc("LAST(1,2,3,4,5,6,7,8,9,10,11)").AsDouble(), 11);
    EXPECT_TRUE(Calc("EMPTY").IsNull());
    // A body is read anew at every call.
    ParserFunctions().Items(ParserFunctions().Count() - 4)->SetText("ADD2(a, b)=a*b");
    // The new body multiplies, so 3 and 4 give 12; the old one would have given 7.
    EXPECT_EQ(Calc("ADD2(3, 4)").AsDouble(), 12);
}

TEST_F(ImportExprUserFunctions, HandlerArguments)
{
    // Keeps what the handler was told in one call. The arguments are copied into a vector of their
    // own, so the checks can run after the parser is gone.
    struct Call {
        std::string eval;
        std::vector<Variant> args;
        int32_t argCount;
        bool isChild;
        std::string valueOnEntry;
    };
    std::vector<Call> calls;
    // Records each question and answers just "Total"; for other names the value stays as it came
    // in. Done must come in as false, so that a handler which leaves it alone has not claimed the
    // name.
    const TOnEvaluate record = [&](TKVIParser* sender, const std::string& eval, const TKVIArguments& args,
                                   int32_t argCount, bool isChild, Variant& value, bool& done) {
        EXPECT_NE(sender, nullptr);
        EXPECT_FALSE(done);
        calls.push_back({eval, std::vector<Variant>(args.begin(), args.end()), argCount, isChild, value.AsString()});
        if (eval == "Total") value = Variant(40);
    };

    // Here the name is the whole expression, so isChild is false; in "Total+2" it is one operand
    // and isChild is true.
    EXPECT_EQ(Calc("Total", record).AsInteger(), 40);
    EXPECT_EQ(Calc("Total+2", record).AsDouble(), 42);
    Calc("LOOKUP(1, 'x', ())", record);
    Calc("'[x]'", record);
    // Quoted words are names too: 'x' is asked before the call it sits in.
    ASSERT_EQ(calls.size(), 5u);
    // The calls arrive in this order: Total, Total, x, LOOKUP, [x]. Arguments are calculated
    // before their function is asked for, which puts x ahead of LOOKUP.
    EXPECT_FALSE(calls[0].isChild);
    EXPECT_TRUE(calls[1].isChild);
    EXPECT_EQ(calls[2].eval, "x");
    EXPECT_TRUE(calls[2].isChild);
    EXPECT_EQ(calls[3].eval, "LOOKUP");
    // This is the number of slots and not of the arguments written, which are three; a handler
    // tells unused slots by their being empty.
    EXPECT_EQ(calls[3].argCount, 11);
    EXPECT_EQ(calls[3].args[0].AsDouble(), 1);
    EXPECT_EQ(calls[3].args[1].AsString(), "x");
    // The written () arrives as null, so it can be told from the empty slots after it.
    EXPECT_TRUE(calls[3].args[2].IsNull());
    for (int i = 3; i < 11; ++i) EXPECT_TRUE(calls[3].args[i].IsEmpty()) << i;
    EXPECT_EQ(calls[4].eval, "[x]");
    // The name keeps its brackets, but the value on entry comes without them: the handler is asked
    // for "[x]" while the value already reads "x".
    EXPECT_EQ(calls[4].valueOnEntry, "x");
}

TEST_F(ImportExprUserFunctions, ProcessBeforeEventBothWays)
{
    std::vector<std::string> asked;
    // Builds a handler that gives the same answer either with or without setting Done. The flag is
    // captured by copy, because the inner lambda outlives this call; the list is captured by
    // reference, so all handlers write to the same one.
    const auto handler = [&](bool setDone) {
        return [&asked, setDone](TKVIParser*, const std::string& eval, const TKVIArguments&, int32_t, bool,
                                 Variant& value, bool& done) {
            asked.push_back(eval);
            value = Variant("answer");
            done = setDone;
        };
    };
    // Handler first: a user function replaces its answer unless it sets Done.
    EXPECT_EQ(Calc("PI", handler(false)).AsDouble(), 3.14);
    // With Done set the answer stands, and the user function PI is not used.
    EXPECT_EQ(Calc("PI", handler(true)).AsString(), "answer");
    EXPECT_EQ(Calc("Other", handler(false)).AsString(), "answer");
    // The handler was asked in all three cases, also for PI, where its first answer was replaced
    // by 3.14. "Other" has no user function, so that answer stood without Done.
    EXPECT_EQ(asked, (std::vector<std::string>{"PI", "PI", "Other"}));

    // User functions first: the handler hears only the other names, with the
    // name as the value on entry, and its Done is not looked at.
    asked.clear();
    std::string entry;
    // Takes Done without a name and leaves it false; the answer must count all the same.
    const TOnEvaluate late = [&](TKVIParser*, const std::string& eval, const TKVIArguments&, int32_t, bool,
                                 Variant& value, bool&) {
        asked.push_back(eval);
        entry = value.AsString();
        value = Variant(5);
    };
    EXPECT_EQ(Calc("PI", late, true).AsDouble(), 3.14);
    // sqr1 is found in the list and its argument is not, so the handler is asked for "Other",
    // answers 5, and the result is 25.
    EXPECT_EQ(Calc("sqr1(Other)", late, true).AsInteger(), 25);
    // Neither PI nor sqr1 may show up here, since both were found before the handler's turn.
    EXPECT_EQ(asked, std::vector<std::string>{"Other"});
    EXPECT_EQ(entry, "Other");

    // Without a handler a name is its own text either way.
    EXPECT_EQ(Calc("Other", {}, true).AsString(), "Other");
}

TEST_F(ImportExprUserFunctions, FailureKeepsValueAndReachesCaller)
{
    // One parser serves the whole test, because the point is what it still holds after each
    // failure.
    TKVIParser parser;
    parser.SetText("1+1");
    Variant out;
    parser.Evaluate(out);
    EXPECT_EQ(out.AsDouble(), 2);
    // A handler's own exception passes through unchanged.
    parser.OnEvaluate = [](TKVIParser*, const std::string&, const TKVIArguments&, int32_t, bool, Variant&, bool&) {
        // The type matters as much as the failure: the caller must be able to catch the handler's
        // own exception class, not a replacement made by the parser.
        throw tavix::sys::EConvertError("no such column");
    };
    parser.SetText("Missing*2");
    EXPECT_THROW(parser.Calculate(), tavix::sys::EConvertError);
    // Still the 2 from "1+1", although the text has changed since.
    EXPECT_EQ(parser.Value().AsDouble(), 2);
    // The throwing handler is still set, so getting this message shows that the excess argument is
    // refused before the handler's error can come up. The limit of eleven holds even though SQR1
    // names just one argument.
    parser.SetText("SQR1(1,2,3,4,5,6,7,8,9,10,11,12)");
    try {
        parser.Calculate();
        ADD_FAILURE() << "no error";
    } catch (const tavix::sys::Exception& error) {
        EXPECT_EQ(error.Message(), "Function \"SQR1\" is called with 12 arguments; at most 11 are allowed.");
    }
    // The second failure must leave the value alone as well.
    EXPECT_EQ(parser.Value().AsDouble(), 2);
}

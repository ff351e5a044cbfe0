// The run-time loader: sonames only, symbols found or errors that name both
// the library and the symbol.
#include "platform/sys/DynamicLibrary.h"
#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <functional>
using namespace tavix::sys;

namespace {

// Runs the action and returns the text of the Exception it raises; other exception types pass
// through to the test framework. The fallback text contains none of the fragments the tests search
// for, so an action that raises nothing fails their checks.
std::string RaisedMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<nothing raised>";
}

} // namespace

TEST(DynamicLibrary, LoadsBySonameAndCallsAFunction)
{
    DynamicLibrary math("libm.so.6");
    EXPECT_EQ(math.Name(), "libm.so.6");
    // The template argument is the C signature of the symbol. Nothing verifies it against the
    // library, so it must match the real function.
    auto* cosine = math.Function<double(double)>("cos");
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    DynamicLibrary moved(std::move(math));
    EXPECT_DOUBLE_EQ(moved.Function<double(double)>("cos")(0.0), 1.0);
    // The move leaves the source without a library, and asking it for a symbol must raise an error
    // instead of using the handle that now belongs to the new object.
    EXPECT_NE(RaisedMessage([&] { math.Symbol("cos"); }).find("not loaded"), std::string::npos);
}

TEST(DynamicLibrary, ErrorsNameTheLibraryAndTheSymbol)
{
    DynamicLibrary math("libm.so.6");
    std::string message = RaisedMessage([&] { math.Symbol("tavix_no_such_function"); });
    EXPECT_NE(message.find("'tavix_no_such_function'"), std::string::npos) << message;
    EXPECT_NE(message.find("'libm.so.6'"), std::string::npos) << message;

    // Loading happens in the constructor, so creating a temporary is enough to raise the error.
    message = RaisedMessage([] { DynamicLibrary("libtavix-missing.so.7"); });
    EXPECT_NE(message.find("'libtavix-missing.so.7'"), std::string::npos) << message;
}

TEST(DynamicLibrary, RefusesNamesWithAFolder)
{
    for (std::string name : {"/lib/x86_64-linux-gnu/libm.so.6", "./libm.so.6", "../libm.so.6",
                             "lib/libm.so.6", ""}) {
        // The object needs a name here: DynamicLibrary(name); would declare a new variable called
        // name instead of passing the string.
        std::string message = RaisedMessage([&] { DynamicLibrary library(name); });
        EXPECT_NE(message.find("without a folder"), std::string::npos) << name << ": " << message;
    }
}

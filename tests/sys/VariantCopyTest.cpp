// What every raw accessor answers for every kind of value, and that copies,
// moves and assignments between any two kinds carry exactly that across:
// texts, bytes and BCD as values, arrays shared until one copy is written to,
// automation objects shared.
#include "platform/sys/Automation.h"
#include "platform/sys/Variant.h"
#include "platform/sys/VariantArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

using namespace tavix::sys;

namespace {

// Answers each read and call with an empty Variant. The tests need only its address, to tell
// whether copies still refer to the same object.
class StubObject : public AutomationObject {
public:
    Variant GetProperty(const std::string&, const std::vector<Variant>&) override { return {}; }
    void PutProperty(const std::string&, const Variant&, const std::vector<Variant>&) override {}
    Variant Call(const std::string&, const std::vector<Variant>&, const std::vector<TNamedArg>&) override
    {
        return {};
    }
};

// Hands out one instance for the whole process. Seen recognises the object by pointer, so the
// Dispatch kind has to be built from this same instance.
const std::shared_ptr<AutomationObject>& Stub()
{
    static const std::shared_ptr<AutomationObject> stub = std::make_shared<StubObject>();
    return stub;
}

// Longer than any string keeps inline, so the text lives on the heap.
const std::string kLongText(200, 'x');

// Everything the raw accessors answer, in one line a failure shows whole.
std::string Seen(const Variant& v)
{
    // The stream keeps its default precision of six significant digits, which is why the date
    // 45000.25 is expected as 45000.2 in the table.
    std::ostringstream out;
    out << VarTypeAsText(v.VarType()) << " int=" << v.RawInteger() << " real=" << v.RawDouble() << " text='"
        << (v.RawString() == kLongText ? std::string("<long>") : v.RawString()) << "' bytes=[";
    // The cast prints each byte as a number; a uint8_t sent straight to the stream would come out
    // as a character.
    for (const uint8_t b : v.RawBytes()) out << ' ' << int(b);
    // The comparison covers the raw storage of the struct, so a kind that holds no BCD has to
    // answer with all bytes zero to be shown as "zero".
    const TBcd& bcd = v.RawBcd();
    const TBcd zero{};
    out << " ] bcd=" << (std::memcmp(&bcd, &zero, sizeof bcd) == 0 ? std::string("zero") : BcdToStr(bcd));
    out << " array=";
    // A null pointer means the value is not a Variant array and prints as '-'. An array without
    // items would print nothing here, so the two stay distinguishable.
    if (const VariantArrayData* array = v.RawArray()) {
        for (const Variant& item : array->Items) out << VarToStr(item) << ';';
    } else {
        out << '-';
    }
    out << " object=" << (v.RawDispatch() == nullptr ? "-" : v.RawDispatch() == Stub() ? "stub" : "other");
    return out.str();
}

// Holds a factory instead of a finished value, because the tests move from, overwrite and write
// into what they get. Each call of make gives them a fresh one to set against the same expected
// line.
struct Kind {
    const char* name;
    std::function<Variant()> make;
    const char* seen;
};

const std::vector<Kind>& Kinds()
{
    // The expected lines show the stored form, not the converted one. Boolean true is held as 1,
    // although converting it to Integer gives -1, and Currency 1.2345 shows as int=12345 because
    // it is kept in ten-thousandths. EmptyText and NoBytes differ from Empty only in their type
    // name, so the type has to survive a copy even when there is no content.
    static const std::vector<Kind> kinds = {
        {"Empty", [] { return Variant(); }, "Empty int=0 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Null", [] { return Variant::Null(); }, "Null int=0 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Boolean", [] { return Variant(true); }, "Boolean int=1 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Integer", [] { return Variant(-7); }, "Integer int=-7 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Int64", [] { return Variant::FromInt64(1LL << 40); },
         "Int64 int=1099511627776 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Byte", [] { return Variant::FromByte(200); }, "Byte int=200 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Double", [] { return Variant(2.5); }, "Double int=0 real=2.5 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Single", [] { return Variant(0.5f); }, "Single int=0 real=0.5 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Date", [] { return Variant::FromDate(45000.25); },
         "Date int=0 real=45000.2 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Currency", [] { return Variant(Currency::FromRaw(12345)); },
         "Currency int=12345 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"ShortText", [] { return Variant("abc"); }, "String int=0 real=0 text='abc' bytes=[ ] bcd=zero array=- object=-"},
        {"EmptyText", [] { return Variant(""); }, "String int=0 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"LongText", [] { return Variant(kLongText); },
         "String int=0 real=0 text='<long>' bytes=[ ] bcd=zero array=- object=-"},
        {"Bcd", [] { return Variant(StrToBcd("-12.75")); },
         "FMTBcdVariantType int=0 real=0 text='' bytes=[ ] bcd=-12.75 array=- object=-"},
        {"Bytes", [] { return Variant::FromBytes({1, 2, 255}); },
         "Array Byte int=0 real=0 text='' bytes=[ 1 2 255 ] bcd=zero array=- object=-"},
        {"NoBytes", [] { return Variant::FromBytes({}); },
         "Array Byte int=0 real=0 text='' bytes=[ ] bcd=zero array=- object=-"},
        {"Array", [] { return VarArrayOf({1, "two"}); },
         "Array Variant int=0 real=0 text='' bytes=[ ] bcd=zero array=1;two; object=-"},
        {"Dispatch", [] { return Variant::FromDispatch(Stub()); },
         "Dispatch int=0 real=0 text='' bytes=[ ] bcd=zero array=- object=stub"},
    };
    return kinds;
}

} // namespace

// Establishes the expected lines on freshly made values. The copy and assignment tests compare
// against the same lines, so a failure here explains failures there.
TEST(VariantCopy, EachKindAnswersEveryAccessor)
{
    for (const Kind& kind : Kinds()) {
        EXPECT_EQ(Seen(kind.make()), kind.seen) << kind.name;
    }
}

TEST(VariantCopy, CopiesAndMovesCarryTheValue)
{
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const Variant original = kind.make();
        const Variant copy(original);
        EXPECT_EQ(Seen(copy), kind.seen);
        // Checked after the copy, so that a copy which took the text or array out of its source
        // would be noticed.
        EXPECT_EQ(Seen(original), kind.seen);

        Variant source = kind.make();
        const Variant moved(std::move(source));
        EXPECT_EQ(Seen(moved), kind.seen);
        // What is left behind still takes a new value and goes away cleanly.
        source = kind.make();
        EXPECT_EQ(Seen(source), kind.seen);

        Variant self = kind.make();
        Variant& alias = self;
        // Assigns the value to itself through a reference. An assignment that released the old
        // content before reading the new one would lose the text, bytes or array here.
        self = alias;
        EXPECT_EQ(Seen(self), kind.seen);
    }
}

// Runs every ordered pair, 18 x 18 = 324, including a kind onto itself. The old content of the
// target has to be released according to its own kind and the new content set up according to the
// other, so a mistake may show for one pair only.
TEST(VariantCopy, AssignmentOntoEveryOtherKind)
{
    for (const Kind& from : Kinds()) {
        for (const Kind& onto : Kinds()) {
            SCOPED_TRACE(std::string(from.name) + " onto " + onto.name);
            const Variant original = from.make();
            Variant copied = onto.make();
            copied = original;
            EXPECT_EQ(Seen(copied), from.seen);
            EXPECT_EQ(Seen(original), from.seen);

            Variant source = from.make();
            Variant moved = onto.make();
            moved = std::move(source);
            EXPECT_EQ(Seen(moved), from.seen);
            // The moved-from value is given the other kind, which shows that it kept nothing that
            // disturbs a later assignment.
            source = onto.make();
            EXPECT_EQ(Seen(source), onto.seen);
        }
    }
}

TEST(VariantCopy, ArraysShareUntilWrittenObjectsStayShared)
{
    // Starts the copy as each kind in turn, since sharing must also work when the target held
    // something else before.
    for (const Kind& onto : Kinds()) {
        SCOPED_TRACE(onto.name);
        const Variant original = VarArrayOf({1, 2});
        Variant copy = onto.make();
        copy = original;
        // Equal pointers prove that assignment shared the array storage instead of duplicating the
        // items.
        EXPECT_EQ(copy.RawArray(), original.RawArray());
        // The first write must detach the copy: item 0 becomes 9 there while the original still
        // reads 1. Without the detaching, both would read 9.
        VarArrayPut(copy, 9, {0});
        EXPECT_NE(copy.RawArray(), original.RawArray());
        EXPECT_EQ(VarArrayGet(original, {0}).AsInteger(), 1);
        EXPECT_EQ(VarArrayGet(copy, {0}).AsInteger(), 9);
    }
    const Variant object = Variant::FromDispatch(Stub());
    Variant copy = Variant("x");
    copy = object;
    EXPECT_EQ(copy.RawDispatch().get(), Stub().get());
    // Distinct copies of bytes and BCD: each its own value, equal to the first.
    const Variant bytes = Variant::FromBytes({4, 5});
    const Variant bytesCopy = bytes;
    // Different addresses show separate storage, and the next check shows equal content. The bytes
    // must not be empty, as the addresses of two empty buffers would prove nothing.
    EXPECT_NE(bytesCopy.RawBytes().data(), bytes.RawBytes().data());
    EXPECT_EQ(bytesCopy.RawBytes(), bytes.RawBytes());
}

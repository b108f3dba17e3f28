#include "shell/core/files/natural_order.h"

#include <gtest/gtest.h>

namespace {

enum class Order { Before, Equal, After };

struct Pair {
    const char16_t *a;
    const char16_t *b;
    Order expected;
};

const Pair pairs[] = {
    {u"a01", u"a1", Order::Equal},      // leading zeros never decide alone
    {u"Apple", u"apple", Order::Equal}, // nor does letter case
    {u"a", u"a0", Order::Before},       // a used up first
    {u"x2y", u"x10y", Order::Before},   // digit runs by value
    {u"file9", u"file10", Order::Before},
    {u"10", u"9", Order::After},
    {u"a0", u"a00", Order::Equal},       // runs of zeros only
    {u"a007", u"a7", Order::Equal},
    {u"a2b", u"a02c", Order::Before},    // equal numbers, then the letters
    {u"a", u"B", Order::Before},
    {u"b", u"A", Order::After},
    {u"", u"a", Order::Before},
    {u"", u"", Order::Equal},
    {u"x\u0662", u"x10", Order::Before}, // Arabic-Indic two: a one-digit run
    {u"x\u0663", u"x\u0662", Order::After},
    {u"v1.10", u"v1.9", Order::After},
    {u"a b", u"a1", Order::Before},      // by code unit: space before digits
};

class NaturalLess : public ::testing::TestWithParam<Pair> {};

TEST_P(NaturalLess, OrdersBothWays)
{
    const Pair &pair = GetParam();
    const QString a = QString::fromUtf16(pair.a);
    const QString b = QString::fromUtf16(pair.b);
    EXPECT_EQ(files::naturalLess(a, b), pair.expected == Order::Before) << a.toStdString() << " vs " << b.toStdString();
    EXPECT_EQ(files::naturalLess(b, a), pair.expected == Order::After) << b.toStdString() << " vs " << a.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pairs, NaturalLess, ::testing::ValuesIn(pairs));

}  // namespace

// The terse readers over tables of nmcli output lines.
#include <gtest/gtest.h>

#include "shell/services/nmcli_terse.h"

namespace {

using nmcli::NetworkList;

struct SplitCase {
    const char *name;
    QString line;
    QStringList fields;
};

TEST(SplitTerse, FieldsAndEscapes)
{
    // A colon ends a field and a backslash makes the next character literal, so a line yields one
    // field more than it has unescaped colons: "::" gives three empty fields and the empty line
    // gives one. A doubled backslash is used up as a pair, which is why the colon after it still
    // separates. A backslash with nothing behind it stays in the field.
    const SplitCase cases[] = {
        {"plain record", "*:Home:70:WPA2", {"*", "Home", "70", "WPA2"}},
        {"escaped colon and empty last field", " :Cafe\\:Bar:55:", {" ", "Cafe:Bar", "55", ""}},
        {"doubled backslash", "a\\\\b:c", {"a\\b", "c"}},
        {"lone backslash at the end", "a:b\\", {"a", "b\\"}},
        {"escaped backslash before a colon", "a\\\\:b", {"a\\", "b"}},
        {"empty line", "", {""}},
        {"only colons", "::", {"", "", ""}},
        {"escape of an ordinary character", "\\x", {"x"}},
        {"non-ASCII text", "Caf\u00e9:50", {"Caf\u00e9", "50"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nmcli::splitTerse(c.line), c.fields) << c.name;
}

TEST(ReadRadioState, OnlyEnabledCounts)
{
    // The output is compared whole after trimming, and case matters: spaces around the word are
    // tolerated, while "Enabled" and a second line both read as off.
    const struct {
        QString output;
        bool on;
    } cases[] = {
        {"enabled\n", true}, {"  enabled  ", true}, {"enabled", true}, {"disabled\n", false},
        {"", false},         {"Enabled\n", false},  {"enabled\nextra\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nmcli::readRadioState(c.output), c.on) << c.output.toStdString();
}

TEST(ReadSavedNames, WirelessProfilesInOrder)
{
    // The type field is searched for "wireless" in lower case: "wireless-ish" passes and
    // "WIRELESS" doesn't. A line without a second field is dropped. The repeated Home stays in
    // twice, so a caller can't count on unique names.
    const QString output = QStringLiteral(
        "Home:802-11-wireless\n"
        "Wired connection 1:802-3-ethernet\n"
        "\n"
        "Office\\:5G:802-11-wireless\n"
        "Lonely\n"
        "Home:802-11-wireless\n"
        "Phone:WIRELESS\n"
        "Tether:wireless-ish\n");
    EXPECT_EQ(nmcli::readSavedNames(output),
              (QStringList{"Home", "Office:5G", "Home", "Tether"}));
    EXPECT_TRUE(nmcli::readSavedNames(QString()).isEmpty());
}

struct Expected {
    QString ssid;
    int signal;
    bool secure;
    bool saved;
    bool active;
};

// Compares record by record, position included. The size assertion returns from this helper before
// the loop could index past a shorter list; the calling test then still goes on to its next check.
void expectNetworks(const NetworkList &list, const std::vector<Expected> &expected, const char *name)
{
    ASSERT_EQ(list.networks.size(), qsizetype(expected.size())) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        const QVariantMap record = list.networks.at(qsizetype(i)).toMap();
        const Expected &e = expected[i];
        // A key added to the records fails here until it is checked below as well.
        EXPECT_EQ(record.size(), 5) << name;
        EXPECT_EQ(record.value("ssid").toString(), e.ssid) << name << " #" << i;
        // toInt() would also convert a string, so the stored type is checked apart from the value.
        EXPECT_EQ(record.value("signal").typeId(), QMetaType::Int) << name;
        EXPECT_EQ(record.value("signal").toInt(), e.signal) << name << " #" << i;
        EXPECT_EQ(record.value("secure").toBool(), e.secure) << name << " #" << i;
        EXPECT_EQ(record.value("saved").toBool(), e.saved) << name << " #" << i;
        EXPECT_EQ(record.value("active").toBool(), e.active) << name << " #" << i;
    }
}

TEST(ReadNetworks, RecordsOrderAndNetworkInUse)
{
    const struct {
        const char *name;
        // The fields are the in-use mark, SSID, signal and security. A line with an empty SSID or
        // fewer than four fields is skipped, and security that is blank or "--" after trimming
        // means an open network.
        QString output;
        // Names match exactly: "twin" doesn't mark the SSID "Twin" as saved.
        QStringList saved;
        // In expected order. A signal that is no number or doesn't fit an int becomes 0, so Odd
        // and Huge sort below Weak (1) and above Neg (-5).
        std::vector<Expected> networks;
        // Taken from the marked lines, not from the finished records: Twin's second line is
        // dropped as a duplicate, leaving an inactive record at 40, yet it still sets the network
        // in use.
        QString inUse;
    } cases[] = {
        {"two lines", "*:Home:70:WPA2\n :Cafe\\:Bar:55:\n", {"Home"},
         {{"Home", 70, true, true, true}, {"Cafe:Bar", 55, false, false, false}}, "Home"},
        {"security fields", " :A:50:--\n :B:49:\n :C:48:   \n :D:47:WPA1 WPA2 802.1X\n :E:46: -- \n", {},
         {{"A", 50, false, false, false}, {"B", 49, false, false, false}, {"C", 48, false, false, false},
          {"D", 47, true, false, false}, {"E", 46, false, false, false}}, ""},
        {"skipped lines set no network in use", "*::90:WPA2\n*:Short:80\n :Kept:10:WPA2\n", {},
         {{"Kept", 10, true, false, false}}, ""},
        {"first line of an SSID makes the record", " :Twin:40:WPA2\n*:Twin:80:WPA2\n", {"twin"},
         {{"Twin", 40, true, false, false}}, "Twin"},
        {"active first, then signal, stable", " :Low:40:\n*:Used:70:\n :Other:70:\n :Same1:20:\n :Same2:20:\n", {},
         {{"Used", 70, false, false, true}, {"Other", 70, false, false, false}, {"Low", 40, false, false, false},
          {"Same1", 20, false, false, false}, {"Same2", 20, false, false, false}}, "Used"},
        {"signal not a number", " :Odd:strong:\n :Weak:1:\n :Huge:99999999999:\n :Neg:-5:\n", {},
         {{"Weak", 1, false, false, false}, {"Odd", 0, false, false, false}, {"Huge", 0, false, false, false},
          {"Neg", -5, false, false, false}}, ""},
        {"later line in use wins", "*:First:30:\n*:Second:20:\n", {},
         {{"First", 30, false, false, true}, {"Second", 20, false, false, true}}, "Second"},
        {"in-use mark trimmed, fields after the fourth ignored", "  *  :Mark:10:WPA2:extra:more\n", {"Mark"},
         {{"Mark", 10, true, true, true}}, "Mark"},
        {"SSID kept untrimmed", " : Spaced :10:\n", {},
         {{" Spaced ", 10, false, false, false}}, ""},
        {"nothing in use", " :Only:10:\n", {}, {{"Only", 10, false, false, false}}, ""},
        {"empty output", "", {}, {}, ""},
    };
    for (const auto &c : cases) {
        const NetworkList list = nmcli::readNetworks(c.output, c.saved);
        expectNetworks(list, c.networks, c.name);
        EXPECT_EQ(list.inUse, c.inUse) << c.name;
    }
}

TEST(NetworkOrder, ActiveBeforeSignal)
{
    auto record = [](bool active, int signal) {
        return QVariantMap{{"active", active}, {"signal", signal}};
    };
    // Signal decides only within the same active state: an active network at 10 goes before an
    // inactive one at 90. Equal records must give false, because the standard sorting algorithms
    // need a strict order.
    const struct {
        QVariantMap a, b;
        bool before;
    } cases[] = {
        {record(true, 10), record(false, 90), true},
        {record(false, 90), record(true, 10), false},
        {record(false, 80), record(false, 70), true},
        {record(false, 70), record(false, 80), false},
        {record(false, 70), record(false, 70), false},
        {record(true, 70), record(true, 70), false},
        {record(true, 20), record(true, 30), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nmcli::networkOrder(c.a, c.b), c.before);
}

}  // namespace

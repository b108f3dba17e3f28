// Feed documents of every kind read into items, tolerant of what real feeds
// get wrong.
#include <gtest/gtest.h>

#include "newsleaf/feeds/feeds.h"

namespace newsleaf::feeds {
namespace {

using namespace std::chrono;

// Spliced into the root tag by rss(), so items in these tests can use media: elements without
// declaring the prefix themselves.
const char *kMediaNs = R"(xmlns:media="http://search.yahoo.com/mrss/")";

// The channel carries a title of its own, "Feed", which must not turn up as an item. The
// declaration can be swapped so that a test can name another encoding.
std::string rss(const std::string &items, const std::string &declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)")
{
    return declaration + "\n<rss version=\"2.0\" " + kMediaNs + "><channel><title>Feed</title>" + items +
           "</channel></rss>";
}

std::string item(const std::string &inner)
{
    return "<item>" + inner + "</item>";
}

// A failed parse is recorded without stopping, since gtest's ASSERT macros need a function
// returning void. The caller then gets an empty list, so its own ASSERT on the size ends the test
// before any item is indexed.
std::vector<Item> parseOk(const std::string &document, const std::string &source = "Test")
{
    auto items = Parse(document, source);
    EXPECT_TRUE(items) << (items ? "" : items.error().message());
    return items ? *items : std::vector<Item>{};
}

TEST(Parse, Rss2ItemsBecomeCleanedItemsInDocumentOrder)
{
    // The first title is escaped twice: reading the XML turns "&amp;amp;" into "&amp;", and
    // decoding the HTML reference in that gives the "&" expected below.
    const auto items = parseOk(rss(
        item("<title> First &amp;amp; foremost </title><link> https://n.test/1 </link>"
             "<description>&lt;p&gt;Body one. Continue reading…&lt;/p&gt;</description>"
             "<pubDate>Thu, 17 Dec 2026 09:30:00 +0000</pubDate>"
             "<enclosure url=\"https://n.test/1.jpg\" type=\"image/jpeg\"/>") +
        item("<title>Second</title><link>http://n.test/2</link><pubDate>not a date</pubDate>")));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Source, "Test");
    EXPECT_EQ(items[0].Title, "First & foremost");
    EXPECT_EQ(items[0].Link, "https://n.test/1");
    // The paragraph tags and the trailing "Continue reading…" are both gone; only the sentence
    // before them is left.
    EXPECT_EQ(items[0].Summary, "Body one.");
    EXPECT_EQ(items[0].Image, "https://n.test/1.jpg");
    EXPECT_EQ(items[0].Published, Time(sys_days(year{2026} / 12 / 17) + 9h + 30min));
    EXPECT_EQ(items[1].Title, "Second");
    EXPECT_EQ(items[1].Summary, "");
    // A date that can't be read costs the item only its time: the item stays in the list with
    // kZeroTime.
    EXPECT_EQ(items[1].Published, kZeroTime);
}

TEST(Parse, RdfAndAtomDocuments)
{
    // Here the item is a sibling of the channel, not its child, and its date comes from dc:date in
    // place of pubDate.
    const auto rdf = parseOk(R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="https://dw.test/"><title>DW</title><items/></channel>
  <item rdf:about="https://dw.test/a"><title>RDF story</title><link>https://dw.test/a</link>
    <description>About it</description><dc:date>2026-12-17T09:30:00+01:00</dc:date></item>
</rdf:RDF>)");
    ASSERT_EQ(rdf.size(), 1u);
    EXPECT_EQ(rdf[0].Title, "RDF story");
    EXPECT_EQ(rdf[0].Link, "https://dw.test/a");
    // 09:30 at an offset of +01:00 is 08:30 UTC, so the offset has to be applied and not just
    // skipped.
    EXPECT_EQ(rdf[0].Published, Time(sys_days(year{2026} / 12 / 17) + 8h + 30min));

    // The first entry offers three links: "self" is passed over, the one without a rel is taken
    // and trimmed, and the later "alternate" doesn't replace it.
    const auto atom = parseOk(R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Atom feed</title><link rel="self" href="https://a.test/feed"/>
  <entry>
    <title type="html">Atom &lt;em&gt;story&lt;/em&gt;</title>
    <link rel="self" href="https://a.test/self/1"/>
    <link href=" https://a.test/story/1 "/>
    <link rel="alternate" href="https://a.test/later"/>
    <summary>The summary</summary>
    <updated>2026-12-17T10:00:00Z</updated><published>2026-12-17T09:00:00Z</published>
  </entry>
  <entry><title>Only related</title><link rel="related" href="https://a.test/r"/></entry>
  <entry><title>Alternate</title><link rel="alternate" href="https://a.test/alt"/></entry>
</feed>)");
    // Three entries give two items: a "related" link doesn't count as the story's address, so the
    // second entry is dropped and atom[1] is the third one.
    ASSERT_EQ(atom.size(), 2u);
    EXPECT_EQ(atom[0].Title, "Atom story");
    EXPECT_EQ(atom[0].Link, "https://a.test/story/1");
    EXPECT_EQ(atom[0].Summary, "The summary");
    // "published" comes before "updated" in the order dates are tried.
    EXPECT_EQ(atom[0].Published, Time(sys_days(year{2026} / 12 / 17) + 9h));
    EXPECT_EQ(atom[1].Link, "https://a.test/alt");
}

// Taken together the rows fix an order of preference: direct media:content, then content inside a
// media:group, then an image enclosure, and last the first thumbnail. Position in the item decides
// only between candidates of the same kind.
TEST(Parse, PictureChoice)
{
    struct Case {
        const char *what;
        std::string media;
        // Empty when no candidate qualifies; the item itself must still be returned, without a
        // picture.
        std::string expected;
    };
    const std::vector<Case> cases{
        {"only a thumbnail", R"(<media:thumbnail url="https://p.test/t"/>)", "https://p.test/t"},
        {"thumbnail first, image enclosure later",
         R"(<media:thumbnail url="https://p.test/t.jpg"/><enclosure url="https://p.test/e" type="image/png"/>)",
         "https://p.test/e"},
        {"a video content is no picture",
         R"(<media:content url="https://p.test/clip.mp4" type="video/mp4" medium="video"/>)", ""},
        {"a video, then a picture by its medium",
         R"(<media:content url="https://p.test/clip.mp4" type="video/mp4"/><media:content url="https://p.test/x" medium="image"/>)",
         "https://p.test/x"},
        {"picture by the address's ending, query left out",
         R"(<media:content url="  https://p.test/Photo.JPG?w=200#top "/>)", "https://p.test/Photo.JPG?w=200#top"},
        {"group content comes after direct content",
         R"(<media:group><media:content url="https://p.test/g.webp"/></media:group><media:content url="https://p.test/c.png"/>)",
         "https://p.test/c.png"},
        {"group content before enclosure",
         R"(<enclosure url="https://p.test/e.jpg"/><media:group><media:content url="https://p.test/g.webp"/></media:group>)",
         "https://p.test/g.webp"},
        {"addresses that are not http are skipped",
         R"(<media:content url="ftp://p.test/a.jpg"/><media:thumbnail url="//p.test/t.jpg"/><enclosure url="htt"/>)", ""},
        {"the first thumbnail is the fallback",
         R"(<media:thumbnail url="https://p.test/1"/><media:thumbnail url="https://p.test/2.jpg"/>)", "https://p.test/1"},
    };
    for (const auto &c : cases) {
        // Title and link are the least an item needs to be kept, so a row can only differ in its
        // picture.
        const auto items = parseOk(rss(item("<title>T</title><link>https://n.test/</link>" + c.media)));
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].Image, c.expected) << c.what;
    }
}

TEST(Parse, TitlesSummariesAndLinksSkipMediaNamespacesAndBlanks)
{
    // The first item puts a media element, a blank one or a "self" link ahead of each real value,
    // so taking simply the first match by local name would fail. The second shows two fallbacks:
    // summary where there is no description, and the link's text where its href is empty.
    const auto items = parseOk(rss(
        item("<media:title>Media title</media:title><title>  </title><title>Real title</title>"
             "<media:description>media words</media:description><description> </description>"
             "<description>Real words</description>"
             "<link rel=\"self\">https://n.test/self</link><media:link>https://m.test/</media:link>"
             "<link>https://n.test/real</link>") +
        // An unbound prefix is the element's namespace.
        item("<mrss:title>Unbound media</mrss:title><title>Plain</title><summary>Fallback summary</summary>"
             "<link href=\"\">https://n.test/text</link>") +
        item("<title>No link</title>") + item("<title>Other scheme</title><link>ftp://n.test/</link>") +
        item("<title>Too short</title><link>htt</link>") + item("<title> </title><link>https://n.test/x</link>") +
        item("<title>&lt;b&gt;&lt;/b&gt;</title><link>https://n.test/tagonly</link>")));
    // Seven items go in and five are dropped: one has no link, one an ftp link, one a link too
    // short to be an address, one a blank title, and one a title with nothing left once its tags
    // are removed.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Title, "Real title");
    EXPECT_EQ(items[0].Summary, "Real words");
    EXPECT_EQ(items[0].Link, "https://n.test/real");
    EXPECT_EQ(items[1].Title, "Plain");
    EXPECT_EQ(items[1].Summary, "Fallback summary");
    EXPECT_EQ(items[1].Link, "https://n.test/text");
}

TEST(Parse, LongSummariesAreShortened)
{
    std::string words;
    // Each round adds 11 bytes, so the loop stops after 91 rounds at 1001 bytes, well over the
    // limit checked below.
    while (words.size() < 1000)
        words += "many words ";
    const auto items = parseOk(rss(item("<title>T</title><link>https://n.test/</link><description>" + words +
                                        "</description>")));
    ASSERT_EQ(items.size(), 1u);
    // 29 repeats fill 319 bytes, so a plain cut at 320 would leave a lone "m" before the ellipsis.
    // Ending in "words…" shows that the cut falls back to the end of a word.
    EXPECT_TRUE(items[0].Summary.ends_with("words…")) << items[0].Summary;
    // The ellipsis takes three bytes in UTF-8 and is counted on top of the 320.
    EXPECT_LE(items[0].Summary.size(), 320u + 3);
}

TEST(Parse, ToleratesWhatRealFeedsGetWrong)
{
    // The third item follows a <p> that is never closed. repairMarkup drops the </div>, as no open
    // element matches it, and closes the <p> only at </channel>, so in its output that item sits
    // inside the paragraph and not directly in the channel.
    const auto items = parseOk(rss(
        item("<title>Caf&eacute;&nbsp;life &amp; &bogus; R&D</title><link>https://n.test/1?a=1&b=2</link>"
             "<description>Line<br>break <p>open paragraph <img src=\"x.png\"> 1 < 2</description>") +
        item("<title>After the broken one</title><link>https://n.test/2</link>") +
        "<p>stray</div>" + item("<title>After a stray end tag</title><link>https://n.test/3</link>")));
    ASSERT_EQ(items.size(), 3u);
    // The known names become characters, with &nbsp; kept as a no-break space, while the unknown
    // "&bogus;" and the bare "&" come through as typed.
    EXPECT_EQ(items[0].Title, "Café\u00a0life & &bogus; R&D");
    EXPECT_EQ(items[0].Link, "https://n.test/1?a=1&b=2");
    // Only the description's own text counts; the unclosed paragraph was
    // closed with it, so its words are the paragraph's.
    EXPECT_EQ(items[0].Summary, "Linebreak");
    EXPECT_EQ(items[1].Title, "After the broken one");
    EXPECT_EQ(items[2].Title, "After a stray end tag");
}

TEST(Parse, AFeedCutInItsTenthItemKeepsTheFirstNine)
{
    std::string items;
    for (int i = 1; i <= 10; ++i)
        items += item("<title>Story " + std::to_string(i) + "</title><link>https://n.test/" + std::to_string(i) +
                      "</link><description>Words</description>");
    const std::string whole = rss(items);
    // The cuts fall inside the title's end tag, after a complete link, and inside the item's own
    // end tag. In the second the item already has a title and a link, yet it is dropped because
    // its end tag never came.
    for (const std::string cutAfter : {"<title>Story 10</ti", "<title>Story 10</title><link>https://n.test/10</link>",
                                       "<link>https://n.test/10</link><description>Words</description></it"}) {
        const auto document = whole.substr(0, whole.find(cutAfter) + cutAfter.size());
        const auto parsed = parseOk(document);
        ASSERT_EQ(parsed.size(), 9u) << cutAfter;
        EXPECT_EQ(parsed.back().Title, "Story 9");
    }
    // Cut right after an item's end tag: that item is whole.
    const auto afterTenth = whole.substr(0, whole.rfind("</item>") + 7);
    EXPECT_EQ(parseOk(afterTenth).size(), 10u);
}

TEST(Parse, ErrorsWhenNoItemCanBeRead)
{
    struct Case {
        const char *what;
        std::string document;
        const char *error;  // a part of the error text
    };
    // In the third row everything up to and including "<item>" takes 136 characters, so a cut at
    // 140 ends in "<tit". With no whole item before the cut the syntax error is reported, whereas
    // a feed that reads well but yields nothing gets the other message.
    const std::vector<Case> cases{
        {"no XML at all", "just some words, no markup", "XML syntax error"},
        {"empty input", "", "XML syntax error"},
        {"a page cut in its first item", rss(item("<title>One</title>")).substr(0, 140), "XML syntax error"},
        {"a feed without items", rss(""), "no items in feed"},
        {"only unusable items", rss(item("<title>No link</title>")), "no items in feed"},
    };
    for (const auto &c : cases) {
        // Parse is called directly because parseOk would record the expected error as a test
        // failure.
        const auto parsed = Parse(c.document, "Test");
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_NE(parsed.error().message().find(c.error), std::string::npos) << c.what << ": " << parsed.error().message();
    }
}

TEST(Parse, DeclaredLatinEncodingsAreDecoded)
{
    // Raw bytes, not UTF-8: 0x93, 0x94 and 0x80 differ between the two Latin encodings, 0x81 is
    // unassigned in windows-1252, and 0xE9 is the same letter in both.
    const std::string body = item("<title>\x93Quoted\x94 \x80 \x81 caf\xE9</title><link>https://n.test/</link>");
    struct Case {
        const char *encoding;
        std::string expected;
    };
    // Under windows-1252, in either spelling, 0x93 becomes U+201C. Under the other three names
    // each byte is its own code point, so 0x93 stays U+0093; even us-ascii accepts bytes above
    // 0x7F this way.
    const std::vector<Case> cases{
        {"windows-1252", "\u201CQuoted\u201D \u20AC \u0081 caf\u00E9"},
        {"Windows-1252", "\u201CQuoted\u201D \u20AC \u0081 caf\u00E9"},
        {"ISO-8859-1", "\u0093Quoted\u0094 \u0080 \u0081 caf\u00E9"},
        {"latin1", "\u0093Quoted\u0094 \u0080 \u0081 caf\u00E9"},
        {"us-ascii", "\u0093Quoted\u0094 \u0080 \u0081 caf\u00E9"},
    };
    for (const auto &c : cases) {
        const auto items = parseOk(rss(body, std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>"));
        ASSERT_EQ(items.size(), 1u) << c.encoding;
        EXPECT_EQ(items[0].Title, c.expected) << c.encoding;
    }
    // Any other encoding is read as UTF-8, unchanged.
    const auto utf8 = parseOk(rss(item("<title>caf\xC3\xA9</title><link>https://n.test/</link>"),
                                  "<?xml version=\"1.0\" encoding=\"koi8-r\"?>"));
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_EQ(utf8[0].Title, "caf\u00E9");
}

}  // namespace
}  // namespace newsleaf::feeds

#pragma once
// A sample of the stock application's document store, for the run command
// and the tests that want a whole store: folders, a PDF, an EPUB, notebooks
// with page files of each version, and a deleted item. Ids are fixed, so
// writing the sample again replaces the same items.
#include <QString>

#include <string>
#include <vector>

namespace rmsample {

struct SampleItem {
    const char *id;
    const char *name;
    const char *parent;  // id of the folder, empty at the top
    const char *kind;    // as the library lists it
    int pages;
};

// The items the library lists after writing the sample (the deleted one left out).
const std::vector<SampleItem> &sampleItems();

// False, with error set, when the folder or a file couldn't be written.
bool writeSampleStore(const QString &folder, QString *error);

struct NamedPage {
    std::string name;
    std::string bytes;
};
// One page file of each version the reader takes, with strokes of several pens.
std::vector<NamedPage> samplePages();

}  // namespace rmsample

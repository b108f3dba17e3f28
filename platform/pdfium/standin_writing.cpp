// Page boxes and rotation, image objects and copies of the document,
// through qpdf. The copy is the original file as qpdf reads it, with every
// image object placed on a page drawn last on that page.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/pdfium/standin.h"

namespace {

// Shared by the two box getters. The outputs are written only once a valid rectangle has been
// read, so a return of 0 leaves the caller's values as they were.
FPDF_BOOL readBox(FPDF_PAGE page, const char *key, float *left, float *bottom, float *right, float *top)
{
    if (!page || !left || !bottom || !right || !top)
        return 0;
    auto helper = standin::qpdfPage(page);
    if (!helper)
        return 0;
    try {
        // Also finds a box inherited from the page tree. A box set nowhere comes back as null,
        // fails the rectangle test and gives 0; no other box is put in its place.
        QPDFObjectHandle box = helper->getAttribute(key, false);
        if (!box.isRectangle())
            return 0;
        const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
        *left = float(r.llx);
        *bottom = float(r.lly);
        *right = float(r.urx);
        *top = float(r.ury);
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

// A number for a content stream, whatever the process's locale says about
// decimal points.
std::string number(double value)
{
    char text[64];
    // Fixed notation, because PDF numbers have no exponent form: 0.5 becomes 0.500000, and
    // 0.0000001 becomes 0.000000.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// Hands every block qpdf writes to the caller's writer; a block the writer
// refuses ends the save.
class WriterPipeline : public Pipeline {
public:
    explicit WriterPipeline(FPDF_FILEWRITE *writer) : Pipeline("engine writer", nullptr), writer_(writer) {}
    void write(unsigned char const *data, size_t length) override
    {
        // Throwing is the way to stop QPDFWriter from inside a pipeline; FPDF_SaveAsCopy catches
        // it and returns 0. Blocks accepted before that have already reached the caller. An empty
        // block is not passed on, so it cannot count as a refusal.
        if (length && !writer_->WriteBlock(writer_, data, static_cast<unsigned long>(length)))
            throw std::runtime_error("the writer refused a block");
    }
    // There is no next pipeline to finish, and the writer stays the caller's to close.
    void finish() override {}

private:
    FPDF_FILEWRITE *writer_;
};

// A PDF image carries no alpha channel of its own, so the opacity goes into a second, grey image
// that the colour image names as its /SMask. Both streams hold raw 8-bit samples, so their lengths
// must match the dictionaries: width * height bytes for the mask and three times that for the
// colours.
QPDFObjectHandle imageStream(QPDF &qpdf, const PdfEnginePageObject &image)
{
    QPDFObjectHandle mask = QPDFObjectHandle::newStream(&qpdf, image.alpha);
    QPDFObjectHandle maskDict = mask.getDict();
    maskDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    maskDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    maskDict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    maskDict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    maskDict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    maskDict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf, image.rgb);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/SMask", mask);
    return stream;
}

// Draws the page's images over its content. The old content is wrapped in
// its own graphics state, so whatever it leaves set does not move them.
void placeImages(QPDF &qpdf, QPDFPageObjectHelper &page, const std::vector<PdfEnginePageObject *> &images)
{
    QPDFObjectHandle pageObject = page.getObjectHandle();
    // The true asks qpdf for the page's own copy when the dictionary is inherited or shared, so
    // that new entries do not land on other pages.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        pageObject.replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    std::string content = "Q\n";
    int count = 0;
    for (const PdfEnginePageObject *image : images) {
        std::string name;
        do {
            // Counts on past names the page already uses: if number 1 is taken, the first image
            // gets 2 and the next one 3.
            name = "/VeskImage" + std::to_string(++count);
        } while (xobjects.hasKey(name));
        xobjects.replaceKey(name, imageStream(qpdf, *image));
        content += "q";
        // The six numbers place the unit square an image is drawn in: 200 0 0 100 50 60 makes it
        // 200 wide and 100 high with its lower left corner at 50, 60. The q and Q around it keep
        // one image's matrix from moving the next.
        for (double value : image->matrix)
            content += " " + number(value);
        content += " cm " + name + " Do Q\n";
    }
    // The q goes before the old content and the Q that opens the new stream comes after it; the
    // two must stay a pair. Images later in the list cover earlier ones.
    page.addPageContents(QPDFObjectHandle::newStream(&qpdf, std::string("q\n")), true);
    page.addPageContents(QPDFObjectHandle::newStream(&qpdf, content), false);
}

}  // namespace

extern "C" {

int FPDFPage_GetRotation(FPDF_PAGE page) { return page ? standin::geometry(page).rotation : 0; }

FPDF_BOOL FPDFPage_GetCropBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top)
{
    return readBox(page, "/CropBox", left, bottom, right, top);
}

FPDF_BOOL FPDFPage_GetMediaBox(FPDF_PAGE page, float *left, float *bottom, float *right, float *top)
{
    return readBox(page, "/MediaBox", left, bottom, right, top);
}

FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document)
{
    if (!document)
        return nullptr;
    // The document owns the object and the caller only borrows it. Each object is allocated
    // separately, so pointers handed out stay valid when the vector grows.
    document->imageObjects.push_back(std::make_unique<PdfEnginePageObject>());
    return document->imageObjects.back().get();
}

FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE *, int, FPDF_PAGEOBJECT image, FPDF_BITMAP bitmap)
{
    if (!image || !bitmap || !bitmap->pixels)
        return 0;
    // The pixels are copied, so the bitmap may change or go away afterwards. A second call
    // replaces the first picture.
    image->width = bitmap->width;
    image->height = bitmap->height;
    image->rgb.resize(std::size_t(bitmap->width) * std::size_t(bitmap->height) * 3);
    image->alpha.resize(std::size_t(bitmap->width) * std::size_t(bitmap->height));
    const bool hasAlpha = bitmap->format == PdfBitmapBGRA;
    for (int y = 0; y < bitmap->height; ++y) {
        const unsigned char *row = bitmap->pixels + std::size_t(y) * std::size_t(bitmap->stride);
        for (int x = 0; x < bitmap->width; ++x) {
            // Rows are packed here without the bitmap's stride: at width 3, the pixel x = 2, y = 1
            // has index 5 and its red byte is at 15.
            const std::size_t at = std::size_t(y) * std::size_t(bitmap->width) + std::size_t(x);
            image->rgb[3 * at] = char(row[4 * x + 2]);
            image->rgb[3 * at + 1] = char(row[4 * x + 1]);
            image->rgb[3 * at + 2] = char(row[4 * x]);
            image->alpha[at] = char(hasAlpha ? row[4 * x + 3] : 0xFF);
        }
    }
    return 1;
}

FPDF_BOOL FPDFImageObj_SetMatrix(FPDF_PAGEOBJECT image, double a, double b, double c, double d, double e, double f)
{
    if (!image)
        return 0;
    const double matrix[6] = {a, b, c, d, e, f};
    std::copy(matrix, matrix + 6, image->matrix);
    return 1;
}

void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT object)
{
    // Only queues the object on the page; it reaches a saved copy once FPDFPage_GenerateContent
    // has run.
    if (page && object)
        page->inserted.push_back(object);
}

FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page)
{
    if (!page)
        return 0;
    // Moves the queue to the document under the page's index, where FPDF_SaveAsCopy finds it.
    // Clearing the queue keeps a second call from placing the same images twice.
    auto &placed = page->document->placedImages[page->index];
    placed.insert(placed.end(), page->inserted.begin(), page->inserted.end());
    page->inserted.clear();
    return 1;
}

FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE *writer, FPDF_DWORD)
{
    if (!document || !writer || !writer->WriteBlock)
        return 0;
    // A fresh reading of the file, so that saving twice never places an
    // image twice. The whole file is always written anew.
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processFile(document->path.c_str());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        for (const auto &[index, images] : document->placedImages) {
            // The list can be empty, as generating content for a page without insertions still
            // creates its entry; such a page keeps its content unwrapped.
            if (index >= 0 && index < int(pages.size()) && !images.empty())
                placeImages(qpdf, pages[std::size_t(index)], images);
        }
        WriterPipeline pipeline(writer);
        QPDFWriter out(qpdf);
        out.setOutputPipeline(&pipeline);
        out.write();
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

}  // extern "C"

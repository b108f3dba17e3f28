/*
 * Writes tar archives straight into a string through libarchive, so a package needs no files on
 * disk. Each TarEntry becomes a header, followed by data for non-empty regular files; names, modes
 * and link targets are passed on as given. A failure to open the archive or write a header
 * surfaces as std::runtime_error.
 */
#include "veskmail/cmd/vesk-update/testkit/test_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace vesk::update::testing {

std::vector<TarEntry> release(const std::string &top, const std::string &installScript) {
    return {
        {top + "/", TarEntry::Folder, "", 0755},
        {top + "/install.sh", TarEntry::File, installScript, 0755},
        {top + "/vesk/BUILT", TarEntry::File, "built\n"},
        {top + "/bin/vesk-start", TarEntry::File, "#!/bin/sh\n", 0755},
    };
}

std::string tarball(const std::vector<TarEntry> &entries, bool gzip) {
    std::string out;
    archive *writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (gzip)
        archive_write_add_filter_gzip(writer);
    // With 1 here libarchive ends the output at its true length instead of padding the last block
    // to full size.
    archive_write_set_bytes_in_last_block(writer, 1);
    // Returning the full length tells libarchive that all bytes were taken. The user pointer is
    // out, which must therefore outlive the writer.
    const auto append = [](archive *, void *user, const void *data, size_t length) -> la_ssize_t {
        static_cast<std::string *>(user)->append(static_cast<const char *>(data), length);
        return la_ssize_t(length);
    };
    if (archive_write_open(writer, &out, nullptr, append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const auto &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
        case TarEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size is part of the tar header, so it must be set before archive_write_header.
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
            break;
        case TarEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case TarEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            // content holds the target's path here, and no data follows, as the write below is for
            // File only.
            archive_entry_set_hardlink(entry, e.content.c_str());
            break;
        case TarEntry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(writer));
        if (e.kind == TarEntry::File && !e.content.empty())
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    static const char *kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High four bits first: the byte 0xa7 gives "a" and then "7", so 32 bytes make 64
        // characters.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace vesk::update::testing

#pragma once
// The tests' window into the scriptable fake engine (pdf_fake_engine.cpp):
// its call log, pages left open and overlapping calls, read from the copy of
// the library that the process already loaded.
#include <dlfcn.h>

#include <string>

class FakeEngine {
public:
    // Finds the library at path only when it is loaded already.
    explicit FakeEngine(const std::string &path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~FakeEngine()
    {
        if (handle_)
            dlclose(handle_);  // drops only the reference taken here
    }
    FakeEngine(const FakeEngine &) = delete;
    FakeEngine &operator=(const FakeEngine &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    std::string log() const { return call<const char *>("FakePdf_Log"); }
    void clearLog() const { call<void>("FakePdf_ClearLog"); }
    int openPages() const { return call<int>("FakePdf_OpenPages"); }
    int overlaps() const { return call<int>("FakePdf_Overlaps"); }

private:
    template <typename Result>
    Result call(const char *name) const
    {
        auto function = reinterpret_cast<Result (*)()>(dlsym(handle_, name));
        return function();
    }

    void *handle_;
};

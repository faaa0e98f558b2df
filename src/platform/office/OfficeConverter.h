#pragma once

// LibreOffice run headless, for the document formats our own readers do not read (the old
// binary Word and PowerPoint formats, WordPerfect, web archives). One converter object is one
// batch: it owns a private profile folder, made with macros switched off, that no other
// LibreOffice the user runs can lock or change, and one LibreOffice instance, started at the
// first conversion and kept for the rest of the batch, which a small Python program drives
// through LibreOffice's own scripting bridge. Where that bridge is not installed, each
// conversion runs LibreOffice once on the same profile. Programs are started with an argument
// list, never through a shell.

#include <QString>

#include <memory>

class QTemporaryDir;

namespace kv::office {

class OfficeConverter {
public:
    OfficeConverter();
    ~OfficeConverter();
    OfficeConverter(const OfficeConverter&) = delete;
    OfficeConverter& operator=(const OfficeConverter&) = delete;

    // The LibreOffice program found on the search path; empty when none is installed.
    static QString program();
    // Whether conversions can run: the program is there and the profile folder was made.
    bool isAvailable() const;

    // Converts source to the format ("rtf", "pptx", "txt" ...) and returns the new file's path
    // in outFolder. EOfficeError when the program is missing, fails, takes longer than
    // timeoutMs (it is then ended) or produces nothing.
    QString convert(const QString& source, const QString& format, const QString& outFolder,
                    int timeoutMs = 10 * 60 * 1000);

    // How many batches, and how many LibreOffice instances, were started since the program
    // began (tests watch their reuse).
    static int SessionsStarted();
    static int InstancesStarted();

private:
    struct Instance;
    bool startInstance(int timeoutMs);
    void stopInstance(bool kill);
    QString convertOnce(const QString& source, const QString& format, const QString& outFolder, int timeoutMs);

    std::unique_ptr<QTemporaryDir> profile_;
    QString program_;
    std::unique_ptr<Instance> instance_;
    bool bridgeMissing_ = false;
};

}  // namespace kv::office

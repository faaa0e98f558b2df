#pragma once

// LibreOffice run headless, for the document formats our own readers do not read (the old
// binary Word and PowerPoint formats, WordPerfect, web archives). One converter object is one
// batch: it owns a private profile folder, made once with macros switched off and shared by
// every conversion of the batch, so that the profile's first-start work is paid once and no
// other LibreOffice the user runs can lock or change it. Programs are started with an argument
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
                    int timeoutMs = 10 * 60 * 1000) const;

    // How many batches were started since the program began (tests watch batch reuse).
    static int SessionsStarted();

private:
    std::unique_ptr<QTemporaryDir> profile_;
    QString program_;
};

}  // namespace kv::office

#pragma once
// The report of one FIBEX import: a text log whose lines are filtered by
// category (info, warning, error, debug) and sub-switch, as the reader's
// configuration file sets them, and scratch buffers for position texts.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/importlog/ToLogFile.h"

namespace kelvorndb::xmlparse {
class cXmlElement;
}

namespace kelvornfx {

enum ReportCategory : unsigned { kCatInfo = 0, kCatWarn = 1, kCatErr = 2, kCatDebug = 3 };

class iReport {
public:
    virtual ~iReport() = default;
    // When the switch is on, writes one line "%d,%d,'message'"; returns
    // whether it was on.
    virtual bool Log(unsigned category, unsigned subSwitch, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    // Null (0) for an index of kScratchCount or more.
    virtual char* GetScratchBuffer(std::size_t index) = 0;
    virtual std::size_t GetScratchBufferSize(std::size_t index) const = 0;
    // Formats into the message buffer whatever the switches; the text stays
    // valid until the next Log or Format.
    virtual const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Replaces a smaller buffer by one of exactly `size` bytes (content
    // dropped); false for an index of kScratchCount or more.
    virtual bool ReserveScratchBuffer(std::size_t index, std::size_t size) = 0;
    virtual void Indent(int delta) = 0;
    // Whether logged lines go anywhere (texts only they use need not be made otherwise).
    virtual bool IsWriting() const = 0;

    static constexpr std::size_t kScratchCount = 16;
};

class ToReportX12 : public iReport {
public:
    ToReportX12();
    ~ToReportX12() override = default;
    ToReportX12(const ToReportX12&) = delete;
    ToReportX12& operator=(const ToReportX12&) = delete;

    bool Log(unsigned category, unsigned subSwitch, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    char* GetScratchBuffer(std::size_t index) override;
    std::size_t GetScratchBufferSize(std::size_t index) const override;
    const char* Format(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool ReserveScratchBuffer(std::size_t index, std::size_t size) override;
    void Indent(int delta) override { log_.Indent(delta); }
    bool IsWriting() const override { return log_.HasFile(); }

    // Opens the report file and sets the switches from "cfg:CONFIGURATION".
    void Configure(const kelvorndb::xmlparse::cXmlElement* configuration, const char* sourcePath);
    bool IsEnabled(unsigned category, unsigned subSwitch) const;
    bool HasFile() const { return log_.HasFile(); }

private:
    void FormatMessage(const char* format, va_list args);

    ToLogFile log_;
    std::uint32_t switches_[4];
    std::vector<char> message_;
    std::vector<char> scratch_[kScratchCount];
};

}  // namespace kelvornfx

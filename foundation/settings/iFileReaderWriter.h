#pragma once
// Interfaces of whole-file readers and writers.
#include <istream>
#include <ostream>

class iFileReader {
public:
    virtual ~iFileReader() = default;
    // Copies the whole file into `out`.
    virtual int Read(std::ostream& out) = 0;
};

class iFileReaderWriter : public iFileReader {
public:
    // Replaces the whole file by the content of `in`.
    virtual int Write(std::istream& in) = 0;
};

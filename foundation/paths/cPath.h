#pragma once
// Product folders: a folder kind (0 to 23) names a role, and cPath turns it
// into a path built from a standard folder and fixed components, starting
// with the product folder "kel-vorn". Every failure leaves as
// nZOVURA000::cExceptionBase (component 22, file id 1).
#include <cstddef>
#include <string>

namespace qvpath {

class cSysqWrapper;

// Folder kinds run from 0 to kMaxFolderKind (the table is in FolderTable.cpp).
inline constexpr unsigned kMaxFolderKind = 23;

// Where the product folder table reports from.
inline constexpr unsigned kPathComponent = 22;
inline constexpr unsigned kPathFileId = 1;

class cPathInterface {
public:
    virtual ~cPathInterface() = default;
    virtual cPathInterface& Append(const std::string& component) = 0;
    virtual cPathInterface& AppendLocal(const std::string& component) = 0;
    virtual const std::string& GetPath() const = 0;
    virtual std::string GetLocalPath() const = 0;
    virtual void CopyPath(char* buffer, size_t size) const = 0;
    virtual void CopyLocalPath(char* buffer, size_t size) const = 0;
};

class cPath : public cPathInterface {
public:
    // An empty path.
    cPath() = default;
    // The folder of `kind` (SetFolder).
    cPath(int kind, cSysqWrapper& wrapper);
    ~cPath() override;

    // Appends the kind's components; kinds 2 and 15 create the folder.
    // A kind above 23 is an internal error.
    void SetFolder(unsigned kind, cSysqWrapper& wrapper);

    // Appends one UTF-8 component after a '/', trimming trailing separators
    // and white space of both sides. Invalid UTF-8 is an internal error.
    cPath& Append(const std::string& component) override;
    // The same for a component in the locale's encoding.
    cPath& AppendLocal(const std::string& component) override;
    // The path (UTF-8).
    const std::string& GetPath() const override;
    // The path in the locale's encoding.
    std::string GetLocalPath() const override;
    // Copy the path (UTF-8 or locale's encoding) with its NUL into `buffer`:
    // 0xBFF63259 for a null buffer with a size, 0xBFF63258 when it does not fit.
    void CopyPath(char* buffer, size_t size) const override;
    void CopyLocalPath(char* buffer, size_t size) const override;

private:
    std::string m_path;
};

}  // namespace qvpath

#pragma once
// Containers of the LIN model: plain and owning vectors, and ordered maps
// keyed by interned names in strcmp order. Owning containers delete their
// elements; every container can dump itself to an import log.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "database/core/SmallVector.h"
#include "database/importlog/ToLogFile.h"
#include "database/ldf/LdfFlatNameMap.h"
#include "database/ldf/LdfObjectPool.h"

namespace kelvornldf {

// Lists of the model that mostly hold one entry.
template <class T>
using ToSmallVector = kelvorndb::SmallVector<T>;

class ToLINData {
public:
    ToLINData() = default;
    virtual ~ToLINData() = default;
    ToLINData(const ToLINData&) = default;
    ToLINData(ToLINData&&) noexcept = default;
    ToLINData& operator=(const ToLINData&) = default;
    ToLINData& operator=(ToLINData&&) noexcept = default;
    // Writes the object as LDF-like text.
    virtual void Dump(ToLogFile& log) const;
};

// strcmp order of interned names.
struct ltstr {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Copies 8-byte elements out: false for a missing or empty destination and
// when it cannot hold them all (the destination is zeroed first).
bool copyEightByteElements(const void* elements, std::size_t count, std::size_t byteSize, void* buffer);

// A vector of 8-byte elements without a virtual table, one element held
// in place.
template <class T>
class ToSVector {
public:
    static_assert(sizeof(T) == 8, "elements are copied out as 8-byte words");
    bool CopyTo(std::size_t byteSize, void* buffer) const {
        return copyEightByteElements(items.data(), items.size(), byteSize, buffer);
    }
    ToSmallVector<T> items;

protected:
    ToSVector() = default;
    ToSVector(const ToSVector&) = default;
    ToSVector(ToSVector&&) noexcept = default;
    ToSVector& operator=(const ToSVector&) = default;
    ToSVector& operator=(ToSVector&&) noexcept = default;
    ~ToSVector() = default;
};

// A vector that owns its elements.
template <class T>
class ToPtrVector : public ToLINData, public ToSVector<T*> {
public:
    ToPtrVector() = default;
    ~ToPtrVector() override { Clear(); }
    ToPtrVector(const ToPtrVector&) = delete;
    ToPtrVector& operator=(const ToPtrVector&) = delete;

    void Append(T* element) { this->items.push_back(element); }
    void Clear() {
        for (T* element : this->items) delete element;
        this->items.clear();
    }
    // " {", the elements one level deeper, "}"; an empty vector ends the line.
    void Dump(ToLogFile& log) const override;
};

// An owning vector with a scratch text buffer for the conversion.
template <class T>
class ToVectorType : public ToLINData, public ToSVector<T*> {
public:
    ToVectorType() = default;
    ~ToVectorType() override {
        for (T* element : this->items) delete element;
    }
    ToVectorType(const ToVectorType&) = delete;
    ToVectorType& operator=(const ToVectorType&) = delete;

    void Append(T* element) { this->items.push_back(element); }
    void Dump(ToLogFile& log) const override;

    std::string scratch;
};

// Element types that say `static constexpr bool kPooled = true;` are kept
// in the map's object pool (by value, moved in), the rest one allocation
// each.
template <class T>
concept ToPooledElement = T::kPooled;

// A name-keyed map that owns its values. An entry may hold no value after a
// failed parse. Values are added through Make or Keep, which put pooled
// element types in the pool.
template <class T>
class ToMapType : public ToLINData, public ToFlatNameMap<T*> {
public:
    ToMapType() = default;
    ~ToMapType() override {
        if constexpr (!ToPooledElement<T>) {
            for (auto& entry : *this) delete entry.second;
        }
    }
    ToMapType(const ToMapType&) = delete;
    ToMapType& operator=(const ToMapType&) = delete;

    // A new default-made value, owned by the map once stored in an entry.
    T* Make() {
        if constexpr (ToPooledElement<T>) {
            return pool_.Make();
        } else {
            return new T;
        }
    }
    // Where the map holds `element` from now on, for storing in an entry.
    T* Keep(std::unique_ptr<T> element) {
        if constexpr (ToPooledElement<T>) {
            return pool_.Keep(std::move(element));
        } else {
            return element.release();
        }
    }
    // The value of an entry handed out to be read again; the caller clears
    // the entry and stores what comes back through Keep.
    std::unique_ptr<T> Lend(T* value) {
        if constexpr (ToPooledElement<T>) {
            return value ? std::make_unique<T>(std::move(*value)) : nullptr;
        } else {
            return std::unique_ptr<T>(value);
        }
    }
    // Removes an entry and deletes its value.
    void Erase(const char* name) {
        auto it = this->find(name);
        if (it == this->end()) return;
        if constexpr (!ToPooledElement<T>) delete it->second;
        this->erase(it);
    }
    void Dump(ToLogFile& log) const override;
    virtual void DumpEntryPrefix(ToLogFile& log) const;

    std::string scratch;

private:
    struct NoPool {};
    [[no_unique_address]] std::conditional_t<ToPooledElement<T>, ToObjectPool<T>, NoPool> pool_;
};

class ToStringVector {
public:
    ToSmallVector<const char*> names;

protected:
    ToStringVector() = default;
    ToStringVector(const ToStringVector&) = default;
    ToStringVector(ToStringVector&&) noexcept = default;
    ToStringVector& operator=(const ToStringVector&) = default;
    ToStringVector& operator=(ToStringVector&&) noexcept = default;
    ~ToStringVector() = default;
};

// The lists and maps below have no virtual table (their owners know their
// type): one word less in each signal and frame.
class ToStringList : public ToStringVector {
public:
    // The names, separated by ", ".
    void Dump(ToLogFile& log) const;
};

class ToXIdentList : public ToLINData, public ToStringVector {
public:
    // "{ a, b }".
    void Dump(ToLogFile& log) const override;
};

class ToSRSignalList : public ToStringList {
public:
    void Dump(ToLogFile& log) const;
};

class ToULongVector : public ToSVector<std::uint64_t> {
public:
    void Dump(ToLogFile& log) const;
};

// Name-to-number entries in strcmp order of the names, in one block (a
// frame's signal offsets: one such map per frame, its one entry in place).
class ToMapIdentToULong : public ToFlatNameMap<std::uint64_t, ToSmallVector<std::pair<const char*, std::uint64_t>>> {
public:
    explicit ToMapIdentToULong(const char* separatorText) : separator(separatorText) {}
    void Dump(ToLogFile& log) const;

    const char* separator;
};

class ToPairIdentULong : public ToLINData {
public:
    void Dump(ToLogFile& log) const override;

    const char* name = "";
    std::uint64_t value = 0;
};

class ToComposite : public ToLINData, public std::map<const char*, ToXIdentList*, ltstr> {
public:
    ToComposite() = default;
    ~ToComposite() override {
        for (auto& entry : *this) delete entry.second;
    }
    ToComposite(const ToComposite&) = delete;
    ToComposite& operator=(const ToComposite&) = delete;
    void Dump(ToLogFile& log) const override;
};

class ToCompositeMap : public ToLINData, public std::map<const char*, ToComposite*, ltstr> {
public:
    ToCompositeMap() = default;
    ~ToCompositeMap() override {
        for (auto& entry : *this) delete entry.second;
    }
    ToCompositeMap(const ToCompositeMap&) = delete;
    ToCompositeMap& operator=(const ToCompositeMap&) = delete;
    void Dump(ToLogFile& log) const override;
};

// The label an element of a ToVectorType is dumped with (a schedule table
// gives its name).
inline const char* vectorEntryLabel(const ToLINData&) { return ""; }

template <class T>
void ToPtrVector<T>::Dump(ToLogFile& log) const {
    if (this->items.empty()) {
        log.WriteLine("");
        return;
    }
    log.WriteLine(" {");
    log.Indent(2);
    for (const T* element : this->items) {
        if (element) element->Dump(log);
    }
    log.Indent(-2);
    log.WriteIndentedLine("}");
}

template <class T>
void ToVectorType<T>::Dump(ToLogFile& log) const {
    if (this->items.empty()) return;
    log.Indent(2);
    for (const T* element : this->items) {
        if (!element) continue;
        log.WriteIndented(vectorEntryLabel(*element));
        element->Dump(log);
    }
    log.Indent(-2);
}

template <class T>
void ToMapType<T>::DumpEntryPrefix(ToLogFile& log) const {
    log.WriteIndented("");
}

template <class T>
void ToMapType<T>::Dump(ToLogFile& log) const {
    if (this->empty()) return;
    log.Indent(2);
    for (const auto& entry : *this) {
        DumpEntryPrefix(log);
        log.Write(entry.first);
        if (entry.second) entry.second->Dump(log);
    }
    log.Indent(-2);
}

}  // namespace kelvornldf

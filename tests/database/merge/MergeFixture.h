#pragma once
// Two in-memory databases (target and source), each with one cluster, the
// property stand-in installed, and helpers to build and inspect objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PropertyStoreDouble.h"
#include "database/core/DbCoreState.h"
#include "database/merge/MergeState.h"
#include "database/merge/MergeSupport.h"
#include "database/merge/PropertyWriter.h"
#include "database/objects/ObjectModel.h"
#include "database/open/OpenDatabase.h"
#include "database/props/PropertyRead.h"
#include "kelvornDB.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

class MergeTest : public ::testing::Test {
protected:
    using Row = kelvorndb::DbRowHandle;

    void SetUp() override {
        mergetest::installPropertyStoreDouble();
        kelvorndb::merge::frameRenameMap().clear();  // process-wide: no carry-over between tests
        targetDb_ = openMemory(":target:");
        sourceDb_ = openMemory(":source:");
        target_ = cluster(targetDb_, "Target", "target comment", 500000);
        source_ = cluster(sourceDb_, "Source", "source comment", 250000);
    }
    void TearDown() override {
        // Goes over all slots, so a database that a test opened itself is closed too when a failed
        // ASSERT made the test return before its own closeSlot().
        for (unsigned i = 0; i < kelvorndb::DbIndex::kCount; ++i) closeSlot(kelvorndb::DbIndex(i));
        mergetest::removePropertyStoreDouble();
    }

    // Returns the slot index of the new database; TearDown closes it at the latest. A failed open
    // is only recorded, and the test goes on with the index as it then stands.
    static kelvorndb::DbIndex openMemory(const char* name) {
        cEnsStatus status;
        kelvorndb::DbIndex index;
        kelvorndb::openDatabaseByName(name, &index, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        // Child lists then show every object, whatever its layout.
        if (auto* record = kelvorndb::openDbTable().find(index)) record->showInvalid = 1;
        return index;
    }
    // Does nothing for a slot that is not in use, so a test may close its own database early and
    // TearDown can still run over every slot.
    static void closeSlot(kelvorndb::DbIndex index) {
        if (!kelvorndb::openDbTable().inUse(index)) return;
        cEnsStatus status;
        kelvorndb::closeDatabaseSlot(index, true, status);
        kelvorndb::refRegistry().closeDatabase(index);
    }

    // parentClass has to be the class of `parent`. After a failure the row is returned all the
    // same, so the recorded name and code are the place to start looking.
    static Row create(uint32_t parentClass, const Row& parent, uint32_t classCode, const std::string& name) {
        cEnsStatus status;
        Row row;
        kelvorndb::sqlCreateObject(parentClass, parent, classCode, name.c_str(), &row, status);
        EXPECT_FALSE(status.IsFatal()) << name << " 0x" << std::hex << status.GetCode();
        return row;
    }
    static void set(const Row& row, uint32_t id, const kelvorndb::PropertyValue& value) {
        cEnsStatus status;
        kelvorndb::setProperty(row, id, value, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id;
    }
    static void setBits(const Row& frame, uint32_t id, const std::vector<uint32_t>& bits) {
        cEnsStatus status;
        kelvorndb::merge::writeU32s(frame, id, bits, status);
        EXPECT_FALSE(status.IsFatal());
    }
    static std::string text(const Row& row, uint32_t id) {
        cEnsStatus status;
        std::string value = kelvorndb::merge::readText(row, id, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id << " 0x" << status.GetCode();
        return value;
    }
    static uint32_t u32(const Row& row, uint32_t id) {
        cEnsStatus status;
        // Preset to a number so that std::get below still finds a uint32_t, namely 0, if the read
        // leaves the value untouched.
        kelvorndb::PropertyValue value = uint32_t{0};
        kelvorndb::getPropertyFromSql(row, id, value, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id << " 0x" << status.GetCode();
        return std::get<uint32_t>(value);
    }
    static std::vector<Row> refs(const Row& row, uint32_t id) {
        cEnsStatus status;
        auto list = kelvorndb::merge::readRefs(row, id, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id;
        return list;
    }
    static std::vector<uint32_t> bits(const Row& row, uint32_t id) {
        cEnsStatus status;
        auto list = kelvorndb::merge::readU32s(row, id, status);
        EXPECT_FALSE(status.IsFatal()) << std::hex << id;
        return list;
    }
    // Sorted names of the objects of a class under a parent.
    static std::vector<std::string> names(uint32_t classCode, uint32_t parentClass, const Row& parent,
                                          uint32_t nameId) {
        cEnsStatus status;
        std::vector<Row> rows;
        kelvorndb::getChildRefs(classCode, parentClass, parent, rows, status);
        EXPECT_FALSE(status.IsFatal());
        std::vector<std::string> result;
        for (const Row& row : rows) result.push_back(text(row, nameId));
        std::sort(result.begin(), result.end());
        return result;
    }
    // Keeps the order of `rows`, unlike names(), so that a test can check positions in a list.
    static std::vector<std::string> namesOf(const std::vector<Row>& rows, uint32_t nameId) {
        std::vector<std::string> result;
        for (const Row& row : rows) result.push_back(text(row, nameId));
        return result;
    }
    // Returns a default Row when the lookup fails and records no failure, so a missing object only
    // shows when the row is used.
    static Row find(const Row& cluster, uint32_t classCode, const std::string& name) {
        cEnsStatus status;
        Row row;
        kelvorndb::sqlFindObject(qvClassCluster, cluster, classCode, name.c_str(), &row, status);
        return status.IsFatal() ? Row() : row;
    }

    static Row cluster(kelvorndb::DbIndex db, const std::string& name, const std::string& comment, uint32_t baud) {
        // The parent is the database object itself, addressed as row 1 of that database.
        Row row = create(qvClassDatabase, Row(1, db.value), qvClassCluster, name);
        set(row, qvPropClst_Comment, comment);
        set(row, qvPropClst_BaudRate, baud);
        return row;
    }
    // A frame carrying one PDU of its own at `startBit`.
    static Row frame(const Row& cluster, const std::string& name, const std::string& pduName, uint32_t id = 1,
                     uint32_t startBit = 0) {
        Row frameRow = create(qvClassCluster, cluster, qvClassFrame, name);
        set(frameRow, qvPropFrm_ID, id);
        // The PDU is a child of the cluster, not of the frame, which only lists it. A name taken
        // by another class blocks creation, so frame and PDU need different names.
        Row pdu = create(qvClassCluster, cluster, qvClassPDU, pduName);
        set(frameRow, qvPropFrm_PDURefs, std::vector<Row>{pdu});
        // Has to follow the list: writing the list creates the placement at start bit 0, and this
        // line moves it, for example to 16 for frame(source_, "F", "SP", 9, 16).
        setBits(frameRow, qvPropFrm_PDUStartBits, {startBit});
        return frameRow;
    }
    static Row signal(const Row& pdu, const std::string& name, uint32_t startBit) {
        Row row = create(qvClassPDU, pdu, qvClassSignal, name);
        set(row, qvPropSig_StartBit, startBit);
        return row;
    }

    // dbaMerge through the export; returns the status code.
    int32_t merge(const Row& source, uint32_t sourceClass, uint32_t mode, const char* prefix, bool wait,
                  uint32_t* percent, const Row* target = nullptr) {
        // The export takes registry references, not row handles, so both rows are registered
        // first. Without `target` the merge goes into target_.
        const tDbObjectRef targetRef =
            kelvorndb::refRegistry().findOrCreate(qvClassCluster, target ? *target : target_);
        const tDbObjectRef sourceRef = kelvorndb::refRegistry().findOrCreate(sourceClass, source);
        cEnsStatus status;
        dbaMerge(targetRef, sourceRef, mode, prefix, wait ? 1 : 0, percent, &status);
        return status.GetCode();
    }

    kelvorndb::DbIndex targetDb_, sourceDb_;
    Row target_, source_;
};

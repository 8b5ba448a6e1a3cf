/*
 * Installs the property readers of nine object classes, each under its class number. Nothing is
 * read here, only function addresses are handed over, so a further class reader takes effect only
 * once it has its own line here.
 */
#include "database/propread/ClassReaders.h"
#include "database/props/ClassPropertyReaders.h"
#include "kelvornProperties.h"

namespace kelvorndb {

void registerPropertyReaders() {
    setClassPropertyReader(qvClassNumDatabase, &getDatabaseProperty);
    setClassPropertyReader(qvClassNumCluster, &getClusterProperty);
    setClassPropertyReader(qvClassNumFrame, &getFrameProperty);
    setClassPropertyReader(qvClassNumSignal, &getSignalProperty);
    setClassPropertyReader(qvClassNumSubframe, &getSubframeProperty);
    setClassPropertyReader(qvClassNumECU, &getEcuProperty);
    setClassPropertyReader(qvClassNumLINSched, &getLinScheduleProperty);
    setClassPropertyReader(qvClassNumLINSchedEntry, &getLinScheduleEntryProperty);
    setClassPropertyReader(qvClassNumPDU, &getPduProperty);
}

}  // namespace kelvorndb

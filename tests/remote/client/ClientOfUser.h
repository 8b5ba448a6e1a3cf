#pragma once
// Clients of the stand-in server run as another user: a forked child that
// takes the user's ids and reports one status back.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "remote/rpc/RpcBinding.h"

namespace remotetest {

inline constexpr uid_t kNobody = 65534;

// The status `work` returns in a child process of user `uid` (in this
// process for root); negative values below -1 when the child failed.
int32_t StatusAsUser(uid_t uid, const std::function<int32_t()>& work);

// The status `call` answers three times over a connection of its own to
// the server at `address`, made by a process of user `uid`, after opening
// a system when `opensASystem`; the first status that differs from the
// others, else that status.
int32_t AnswerOfAConnectionOf(uid_t uid, const std::string& address, bool opensASystem,
                              const std::function<int32_t(tRpcBinding*)>& call);

}  // namespace remotetest

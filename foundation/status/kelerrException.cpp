/*
 * Gives the kelerr exceptions their copying, moving and text: the constructors merge a given
 * status into their own m_status, and what() returns that status's JSON, or an empty string when
 * there is none.
 */
#include <exception>

#include "foundation/status/kelerrStatus.h"

namespace kelerr {

ExceptionBase::ExceptionBase(const ExceptionBase& other) { m_status.Merge(other.m_status); }

ExceptionBase::~ExceptionBase() = default;

const char* ExceptionBase::what() const noexcept { return m_status.json != nullptr ? m_status.json : ""; }

Exception::Exception(Status&& status) { m_status.MergeMove(status); }

Exception::Exception(const Status& status) { m_status.Merge(status); }

Exception::Exception(const Exception& other) : ExceptionBase(other), std::exception() {}

Exception::Exception(Exception&& other) noexcept { m_status.MergeMove(other.m_status); }

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return ExceptionBase::what(); }

StatusThrowGuard::~StatusThrowGuard() noexcept(false) {
    // Throwing while another exception unwinds the stack could end the program, so then nothing is
    // thrown.
    if (code < 0 && std::uncaught_exceptions() == 0) {
        throw Exception(static_cast<Status&&>(*this));
    }
    // The base destructor frees whatever buffer remains.
}

}  // namespace kelerr

/*
 * Names the 32-bit status codes the endpoint writes into answers and faults, and gives one test of
 * their severity. The services and the encoder share these as plain constants. isBad looks only at
 * the top bit, so it can test any code, whether or not it is named here.
 */
#pragma once

#include <cstdint>

namespace kvel::ua {

// The status codes the endpoint answers with; values as clients decode them.
namespace status {
// The only code with neither severity nor sub code; a DataValue whose status is absent stands for
// this value.
inline constexpr std::uint32_t Good = 0;
// The severity bit alone, with no sub code, which is exactly the bit isBad tests for.
inline constexpr std::uint32_t Bad = 0x80000000;
inline constexpr std::uint32_t BadResourceUnavailable = 0x80040000;
inline constexpr std::uint32_t BadDecodingError = 0x80070000;
inline constexpr std::uint32_t BadEncodingLimitsExceeded = 0x80080000;
inline constexpr std::uint32_t BadTimeout = 0x800A0000;
inline constexpr std::uint32_t BadServiceUnsupported = 0x800B0000;
inline constexpr std::uint32_t BadShutdown = 0x800C0000;
inline constexpr std::uint32_t BadNothingToDo = 0x800F0000;
inline constexpr std::uint32_t BadTooManyOperations = 0x80100000;
inline constexpr std::uint32_t BadIdentityTokenInvalid = 0x80200000;
inline constexpr std::uint32_t BadSecureChannelIdInvalid = 0x80220000;
inline constexpr std::uint32_t BadSessionIdInvalid = 0x80250000;
inline constexpr std::uint32_t BadSessionClosed = 0x80260000;
inline constexpr std::uint32_t BadSessionNotActivated = 0x80270000;
inline constexpr std::uint32_t BadSubscriptionIdInvalid = 0x80280000;
inline constexpr std::uint32_t BadTimestampsToReturnInvalid = 0x802B0000;
inline constexpr std::uint32_t BadNoCommunication = 0x80310000;
inline constexpr std::uint32_t BadWaitingForInitialData = 0x80320000;
inline constexpr std::uint32_t BadNodeIdUnknown = 0x80340000;
inline constexpr std::uint32_t BadAttributeIdInvalid = 0x80350000;
inline constexpr std::uint32_t BadIndexRangeInvalid = 0x80360000;
inline constexpr std::uint32_t BadDataEncodingUnsupported = 0x80390000;
inline constexpr std::uint32_t BadNotWritable = 0x803B0000;
inline constexpr std::uint32_t BadMonitoringModeInvalid = 0x80410000;
inline constexpr std::uint32_t BadMonitoredItemIdInvalid = 0x80420000;
inline constexpr std::uint32_t BadMonitoredItemFilterUnsupported = 0x80440000;
inline constexpr std::uint32_t BadContinuationPointInvalid = 0x804A0000;
inline constexpr std::uint32_t BadNoContinuationPoints = 0x804B0000;
inline constexpr std::uint32_t BadReferenceTypeIdInvalid = 0x804C0000;
inline constexpr std::uint32_t BadBrowseDirectionInvalid = 0x804D0000;
inline constexpr std::uint32_t BadTooManySessions = 0x80560000;
inline constexpr std::uint32_t BadViewIdUnknown = 0x806B0000;
inline constexpr std::uint32_t BadNoMatch = 0x806F0000;
inline constexpr std::uint32_t BadTooManySubscriptions = 0x80770000;
inline constexpr std::uint32_t BadTooManyPublishRequests = 0x80780000;
inline constexpr std::uint32_t BadNoSubscription = 0x80790000;
inline constexpr std::uint32_t BadSequenceNumberUnknown = 0x807A0000;
inline constexpr std::uint32_t BadMessageNotAvailable = 0x807B0000;
inline constexpr std::uint32_t BadTcpMessageTypeInvalid = 0x807E0000;
inline constexpr std::uint32_t BadTcpSecureChannelUnknown = 0x807F0000;
inline constexpr std::uint32_t BadTcpMessageTooLarge = 0x80800000;
inline constexpr std::uint32_t BadTcpNotEnoughResources = 0x80810000;
inline constexpr std::uint32_t BadSecureChannelTokenUnknown = 0x80870000;
inline constexpr std::uint32_t BadSequenceNumberInvalid = 0x80880000;
// The constants are not kept in numeric order, as here and at BadSecurityModeRejected, so anything
// that searches them must not assume they are sorted.
inline constexpr std::uint32_t BadSecurityPolicyRejected = 0x80550000;
inline constexpr std::uint32_t BadNotConnected = 0x808A0000;
inline constexpr std::uint32_t BadTooManyMonitoredItems = 0x80DB0000;
inline constexpr std::uint32_t BadSecurityModeRejected = 0x80540000;
inline constexpr std::uint32_t BadRequestTooLarge = 0x80B80000;
inline constexpr std::uint32_t BadResponseTooLarge = 0x80B90000;
}  // namespace status

// True exactly when bit 31 is set. BadTimeout 0x800A0000 & 0x80000000 gives 0x80000000, so true.
// Good, 0, gives false. A code with only bit 30 set, 0x40000000, also gives false, so such codes
// count as not bad.
inline bool isBad(std::uint32_t code) { return (code & 0x80000000u) != 0; }

}  // namespace kvel::ua

// The remote-access (RAS) structures and constants the tunnel plugin uses, in the layout of
// Windows 8 and later for x64.
//
// mingw-w64's <ras.h> declares older, shorter versions of most of these structures; the system
// rejects a dwSize it does not know, so we declare the current layouts ourselves and pin their
// sizes below. RAS packs its structures to 4 bytes, which moves every pointer-sized member off
// its natural alignment.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tavrin::tunnel {

// Buffer lengths in UTF-16 units, without the terminator unless the name says otherwise.
inline constexpr int RAS_MaxAreaCode = 10;
inline constexpr int RAS_MaxPhoneNumber = 128;
inline constexpr int RAS_MaxDeviceType = 16;
inline constexpr int RAS_MaxDeviceName = 128;
inline constexpr int RAS_MaxPadType = 32;
inline constexpr int RAS_MaxX25Address = 200;
inline constexpr int RAS_MaxFacilities = 200;
inline constexpr int RAS_MaxUserData = 200;
inline constexpr int RAS_MaxDnsSuffix = 256;
inline constexpr int RAS_MaxEntryName = 256;
inline constexpr int RAS_MaxIDSize = 256;
inline constexpr int UNLEN = 256;
inline constexpr int PWLEN = 256;
inline constexpr int DNLEN = 15;
inline constexpr int kMaxPath = 260;

// Connection handle returned by RasDialW and RasEnumConnectionsW.
using HRASCONN = struct RasConnectionHandle*;

#pragma pack(push, 4)

struct RASIPADDR {
  BYTE a;
  BYTE b;
  BYTE c;
  BYTE d;
};

struct RASIPV4ADDR {
  BYTE bytes[4];
};

struct RASIPV6ADDR {
  BYTE bytes[16];
};

struct RASENTRYW {
  DWORD dwSize;
  DWORD dwfOptions;
  DWORD dwCountryID;
  DWORD dwCountryCode;
  WCHAR szAreaCode[RAS_MaxAreaCode + 1];
  WCHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
  DWORD dwAlternateOffset;
  RASIPADDR ipaddr;
  RASIPADDR ipaddrDns;
  RASIPADDR ipaddrDnsAlt;
  RASIPADDR ipaddrWins;
  RASIPADDR ipaddrWinsAlt;
  DWORD dwFrameSize;
  DWORD dwfNetProtocols;
  DWORD dwFramingProtocol;
  WCHAR szScript[kMaxPath];
  WCHAR szAutodialDll[kMaxPath];
  WCHAR szAutodialFunc[kMaxPath];
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  WCHAR szX25PadType[RAS_MaxPadType + 1];
  WCHAR szX25Address[RAS_MaxX25Address + 1];
  WCHAR szX25Facilities[RAS_MaxFacilities + 1];
  WCHAR szX25UserData[RAS_MaxUserData + 1];
  DWORD dwChannels;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwSubEntries;
  DWORD dwDialMode;
  DWORD dwDialExtraPercent;
  DWORD dwDialExtraSampleSeconds;
  DWORD dwHangUpExtraPercent;
  DWORD dwHangUpExtraSampleSeconds;
  DWORD dwIdleDisconnectSeconds;
  DWORD dwType;
  DWORD dwEncryptionType;
  DWORD dwCustomAuthKey;
  GUID guidId;
  WCHAR szCustomDialDll[kMaxPath];
  DWORD dwVpnStrategy;
  DWORD dwfOptions2;
  DWORD dwfOptions3;
  WCHAR szDnsSuffix[RAS_MaxDnsSuffix];
  DWORD dwTcpWindowSize;
  WCHAR szPrerequisitePbk[kMaxPath];
  WCHAR szPrerequisiteEntry[RAS_MaxEntryName + 1];
  DWORD dwRedialCount;
  DWORD dwRedialPause;
  RASIPV6ADDR ipv6addrDns;
  RASIPV6ADDR ipv6addrDnsAlt;
  DWORD dwIPv4InterfaceMetric;
  DWORD dwIPv6InterfaceMetric;
  RASIPV6ADDR ipv6addr;
  DWORD dwIPv6PrefixLength;
  DWORD dwNetworkOutageTime;
  WCHAR szIDi[RAS_MaxIDSize + 1];
  WCHAR szIDr[RAS_MaxIDSize + 1];
  BOOL fIsImsConfig;
  DWORD IdiType;  // IKEV2_ID_PAYLOAD_TYPE
  DWORD IdrType;  // IKEV2_ID_PAYLOAD_TYPE
  BOOL fDisableIKEv2Fragmentation;
};

struct RASDEVINFOW {
  DWORD dwSize;
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASCONNW {
  DWORD dwSize;
  HRASCONN hrasconn;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  WCHAR szPhonebook[kMaxPath];
  DWORD dwSubEntry;
  GUID guidEntry;
  DWORD dwFlags;
  LUID luid;
  GUID guidCorrelationId;
};

struct RASTUNNELENDPOINT {
  DWORD dwType;
  union {
    RASIPV4ADDR ipv4;
    RASIPV6ADDR ipv6;
  };
};

struct RASCONNSTATUSW {
  DWORD dwSize;
  DWORD rasconnstate;  // RASCONNSTATE
  DWORD dwError;
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  RASTUNNELENDPOINT localEndPoint;
  RASTUNNELENDPOINT remoteEndPoint;
  DWORD rasconnsubstate;  // RASCONNSUBSTATE
};

struct RASDIALPARAMSW {
  DWORD dwSize;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
  WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  WCHAR szCallbackNumber[RAS_MaxPhoneNumber + 1];
  WCHAR szUserName[UNLEN + 1];
  WCHAR szPassword[PWLEN + 1];
  WCHAR szDomain[DNLEN + 1];
  DWORD dwSubEntry;
  ULONG_PTR dwCallbackId;
  DWORD dwIfIndex;
  LPWSTR szEncPassword;
};

struct RASEAPINFO {
  DWORD dwSizeofEapInfo;
  BYTE* pbEapInfo;
};

struct RASDEVSPECIFICINFO {
  DWORD dwSize;
  BYTE* pbDevSpecificInfo;
};

struct RASDIALEXTENSIONS {
  DWORD dwSize;
  DWORD dwfOptions;
  HWND hwndParent;
  ULONG_PTR reserved;
  ULONG_PTR reserved1;
  RASEAPINFO RasEapInfo;
  BOOL fSkipPppAuth;
  RASDEVSPECIFICINFO RasDevSpecificInfo;
};

#pragma pack(pop)

static_assert(sizeof(RASENTRYW) == 6724);
static_assert(sizeof(RASDEVINFOW) == 296);
static_assert(sizeof(RASCONNW) == 1388);
static_assert(sizeof(RASCONNSTATUSW) == 608);
static_assert(sizeof(RASDIALPARAMSW) == 2120);
static_assert(sizeof(RASDIALEXTENSIONS) == 60);

// RASCONNSTATE values the plugin tells apart; every other state is "still connecting".
inline constexpr DWORD RASCS_PAUSED = 0x1000;
inline constexpr DWORD RASCS_Interactive = RASCS_PAUSED;
inline constexpr DWORD RASCS_RetryAuthentication = RASCS_PAUSED + 1;
inline constexpr DWORD RASCS_DONE = 0x2000;
inline constexpr DWORD RASCS_Connected = RASCS_DONE;
inline constexpr DWORD RASCS_Disconnected = RASCS_DONE + 1;

// RasConnectionNotificationW flags.
inline constexpr DWORD RASCN_Disconnection = 0x00000002;

// RASENTRYW::dwfOptions / dwfOptions2.
inline constexpr DWORD RASEO_RemoteDefaultGateway = 0x00000010;
inline constexpr DWORD RASEO_RequireEAP = 0x00020000;
inline constexpr DWORD RASEO2_IPv6RemoteDefaultGateway = 0x00002000;

// RASENTRYW::dwfNetProtocols.
inline constexpr DWORD RASNP_Ip = 0x00000004;
inline constexpr DWORD RASNP_Ipv6 = 0x00000008;

// RASENTRYW::dwFramingProtocol.
inline constexpr DWORD RASFP_Ppp = 0x00000001;

// RASENTRYW::dwVpnStrategy.
inline constexpr DWORD VS_Ikev2Only = 7;
inline constexpr DWORD VS_Ikev2First = 8;

// RASENTRYW::dwCustomAuthKey: the EAP type number of EAP-MSCHAPv2.
inline constexpr DWORD kEapTypeMsChapV2 = 26;

inline constexpr const wchar_t* RASDT_Vpn = L"vpn";

// RAS error codes (they start at 600); Windows system codes come from <winerror.h>.
inline constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr DWORD ERROR_DISCONNECTION = 628;

}  // namespace tavrin::tunnel

// The network view on Windows: adapters from GetAdaptersAddresses, routes
// from GetBestInterface, and, read only through COM, the networks' categories
// from the Network List Manager and the settings and rules of the Windows
// Firewall. Every call that fails leaves its answer unknown.

// winsock2.h must come before the headers that build on it.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <netfw.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "platform/adapters_windows.h"
#include "platform/network_rules.h"
#include "platform/network_view.h"

namespace corvalite {
namespace {

// Owns one reference to a COM interface.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  T** put() { return &pointer_; }
  void** putVoid() { return reinterpret_cast<void**>(&pointer_); }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }
  BSTR* put() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  BSTR text_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT* put() { return &value_; }
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// COM on the calling thread for the time of one reading. A thread that has
// COM in the other apartment model already can still make the calls.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Windows paths are at most 32,767 characters long.
constexpr DWORD longestPath = 32768;

std::string executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= longestPath) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), size);
    if (got == 0) return {};
    if (got < size) return narrow(path.substr(0, got).c_str());
    path.resize(path.size() * 2);
  }
  return {};
}

// A rule's program may be written with environment variables
// ("%USERPROFILE%\Downloads\..."), the module path never is.
std::string expandedPath(const wchar_t* path) {
  if (path == nullptr || *path == L'\0') return {};
  const DWORD size = ExpandEnvironmentStringsW(path, nullptr, 0);
  if (size == 0 || size > longestPath) return narrow(path);
  std::wstring out(size, L'\0');
  if (ExpandEnvironmentStringsW(path, out.data(), size) != size) return narrow(path);
  return narrow(out.c_str());
}

std::string guidText(const GUID& id) {
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its terminator.
  wchar_t text[39] = {};
  if (StringFromGUID2(id, text, 39) == 0) return {};
  return narrow(text);
}

// The adapters that a connection may name. Loopback is no network, though
// Wine's Network List Manager lists it as one.
std::vector<WindowsAnswers::Adapter> adapterIds(const AdapterList& list) {
  std::vector<WindowsAnswers::Adapter> out;
  for (auto* adapter = firstAdapter(list); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->AdapterName != nullptr && !linkFlagsOf(*adapter).loopback)
      out.push_back({adapter->AdapterName, narrow(adapter->FriendlyName)});
  }
  return out;
}

std::optional<long> categoryOf(INetworkConnection& connection) {
  ComRef<INetwork> network;
  if (FAILED(connection.GetNetwork(network.put())) || !network) return std::nullopt;
  NLM_NETWORK_CATEGORY category{};
  if (FAILED(network->GetCategory(&category))) return std::nullopt;
  return static_cast<long>(category);
}

// A machine has a handful of connections; the limit only ends an
// enumerator that would never end.
constexpr int connectionLimit = 1024;

std::optional<std::vector<WindowsAnswers::Connection>> readConnections() {
  ComRef<INetworkListManager> manager;
  if (FAILED(CoCreateInstance(__uuidof(NetworkListManager), nullptr, CLSCTX_ALL,
                              __uuidof(INetworkListManager), manager.putVoid())) ||
      !manager)
    return std::nullopt;
  ComRef<IEnumNetworkConnections> each;
  if (FAILED(manager->GetNetworkConnections(each.put())) || !each) return std::nullopt;
  std::vector<WindowsAnswers::Connection> out;
  for (int i = 0; i < connectionLimit; ++i) {
    ComRef<INetworkConnection> connection;
    ULONG fetched = 0;
    if (each->Next(1, connection.put(), &fetched) != S_OK || fetched != 1 || !connection) break;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (FAILED(connection->get_IsConnected(&connected)) || connected == VARIANT_FALSE) continue;
    GUID id{};
    if (FAILED(connection->GetAdapterId(&id))) continue;
    out.push_back({guidText(id), categoryOf(*connection)});
  }
  return out;
}

std::optional<bool> flagOf(HRESULT result, VARIANT_BOOL value) {
  if (FAILED(result)) return std::nullopt;
  return value != VARIANT_FALSE;
}

WindowsAnswers::Profile readProfile(INetFwPolicy2& policy, long type) {
  const auto profile = static_cast<NET_FW_PROFILE_TYPE2>(type);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  const HRESULT enabledResult = policy.get_FirewallEnabled(profile, &enabled);
  VARIANT_BOOL unicastOff = VARIANT_FALSE;
  const HRESULT unicastResult =
      policy.get_UnicastResponsesToMulticastBroadcastDisabled(profile, &unicastOff);
  return {type, flagOf(enabledResult, enabled), flagOf(unicastResult, unicastOff)};
}

std::optional<WindowsAnswers::Rule> readRule(const VARIANT& item) {
  if (item.vt != VT_DISPATCH || item.pdispVal == nullptr) return std::nullopt;
  ComRef<INetFwRule> rule;
  if (FAILED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.putVoid())) || !rule)
    return std::nullopt;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction{};
  NET_FW_ACTION action{};
  Bstr application;
  if (FAILED(rule->get_Enabled(&enabled)) || FAILED(rule->get_Direction(&direction)) ||
      FAILED(rule->get_Action(&action)) || FAILED(rule->get_ApplicationName(application.put())))
    return std::nullopt;
  return WindowsAnswers::Rule{enabled != VARIANT_FALSE, static_cast<long>(direction),
                              static_cast<long>(action), expandedPath(application.get())};
}

// A firewall holds a few thousand rules at most; the limit only ends an
// enumerator that would never end.
constexpr int ruleLimit = 200000;

std::optional<std::vector<WindowsAnswers::Rule>> readRules(INetFwPolicy2& policy) {
  ComRef<INetFwRules> rules;
  if (FAILED(policy.get_Rules(rules.put())) || !rules) return std::nullopt;
  ComRef<IUnknown> enumerator;
  if (FAILED(rules->get__NewEnum(enumerator.put())) || !enumerator) return std::nullopt;
  ComRef<IEnumVARIANT> each;
  if (FAILED(enumerator->QueryInterface(__uuidof(IEnumVARIANT), each.putVoid())) || !each)
    return std::nullopt;
  std::vector<WindowsAnswers::Rule> out;
  for (int i = 0; i < ruleLimit; ++i) {
    Variant item;
    ULONG fetched = 0;
    if (each->Next(1, item.put(), &fetched) != S_OK || fetched != 1) break;
    if (auto rule = readRule(item.get())) out.push_back(std::move(*rule));
  }
  return out;
}

void readFirewall(WindowsAnswers& answers) {
  ComRef<INetFwPolicy2> policy;
  if (FAILED(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(INetFwPolicy2), policy.putVoid())) ||
      !policy)
    return;
  long current = 0;
  if (SUCCEEDED(policy->get_CurrentProfileTypes(&current))) answers.currentProfiles = current;
  for (const long type : {netfw::profileDomain, netfw::profilePrivate, netfw::profilePublic})
    answers.profiles.push_back(readProfile(*policy, type));
  answers.rules = readRules(*policy);
}

std::optional<std::string> nameOfIndex(const AdapterList& list, DWORD index) {
  for (auto* adapter = firstAdapter(list); adapter != nullptr; adapter = adapter->Next)
    if (adapter->IfIndex == index) return narrow(adapter->FriendlyName);
  return std::nullopt;
}

std::optional<std::string> routeToward(const AdapterList& list, IPv4 destination) {
  DWORD index = 0;
  if (GetBestInterface(htonl(destination.number()), &index) != NO_ERROR) return std::nullopt;
  return nameOfIndex(list, index);
}

InterfaceInfo infoOf(const IP_ADAPTER_ADDRESSES& adapter) {
  std::vector<IPv4> masked;
  for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
    if (auto ip = maskedIPv4(*unicast)) masked.push_back(*ip);
  return {narrow(adapter.FriendlyName), windowsKind(adapter.IfType, narrow(adapter.Description)),
          skipReasonOf(linkFlagsOf(adapter), masked)};
}

}  // namespace

std::vector<InterfaceInfo> listInterfaces() {
  std::vector<InterfaceInfo> out;
  const AdapterList list = listAdapters(AF_UNSPEC);
  for (auto* adapter = firstAdapter(list); adapter != nullptr; adapter = adapter->Next)
    out.push_back(infoOf(*adapter));
  return out;
}

RouteInterfaces routeInterfaces() {
  const AdapterList list = listAdapters(AF_UNSPEC);
  return {routeToward(list, multicastProbe), routeToward(list, offSubnetProbe)};
}

std::optional<WindowsNetworkView> readWindowsNetwork() {
  WindowsAnswers answers;
  try {
    answers.adapters = adapterIds(listAdapters(AF_UNSPEC));
    answers.executable = executablePath();
    const ComScope com;
    if (com.usable()) {
      answers.connections = readConnections();
      readFirewall(answers);
    }
  } catch (...) {
    // Out of memory half-way: what was read so far stands, the rest is unknown.
  }
  return windowsView(answers);
}

}  // namespace corvalite

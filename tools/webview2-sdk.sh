#!/usr/bin/env bash
# Restores the pinned WebView2 SDK (NuGet package Microsoft.Web.WebView2) with
# the machine's dotnet client into .cache/webview2/ and prints the package's
# folder. Quick and silent when it is already there; nothing of it is
# committed. Usage: tools/webview2-sdk.sh [cache-folder]
set -euo pipefail

version=1.0.2903.40
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/.cache/webview2}
package=$cache/packages/microsoft.web.webview2/$version

# NuGet writes .nupkg.metadata last: its presence marks a complete restore.
complete() {
  [ -f "$package/.nupkg.metadata" ] &&
    [ -f "$package/build/native/include/WebView2.h" ] &&
    [ -f "$package/build/native/x64/WebView2Loader.dll" ]
}

if complete; then
  echo "$package"
  exit 0
fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "webview2-sdk.sh: the dotnet client is needed to restore Microsoft.Web.WebView2 $version" >&2
  exit 1
fi

mkdir -p "$cache"
# Several build trees may configure at once.
exec 9>"$cache/.lock"
flock 9
if ! complete; then
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  # dotnet and NuGet keep their state (first-use marks, settings, caches) in
  # the home folder: here it is one of the cache's, so the user's is left as
  # it was.
  export HOME=$cache/home DOTNET_CLI_HOME=$cache/home NUGET_PACKAGES=$cache/packages
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  mkdir -p "$HOME"
  # A throwaway project that only downloads the package; its target framework
  # is the installed SDK's own, so nothing else needs restoring.
  major=$(dotnet --version | cut -d. -f1)
  project=$cache/restore
  mkdir -p "$project"
  cat >"$project/restore.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net$major.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
XML
  if ! log=$(dotnet restore "$project/restore.csproj" --packages "$cache/packages" 2>&1); then
    echo "$log" >&2
    echo "webview2-sdk.sh: restoring Microsoft.Web.WebView2 $version failed" >&2
    exit 1
  fi
  if ! complete; then
    echo "webview2-sdk.sh: Microsoft.Web.WebView2 $version restored without its headers or x64 loader" >&2
    exit 1
  fi
fi
echo "$package"

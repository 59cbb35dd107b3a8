"""Checks of the built corvalite-finder.exe as a file: a 64-bit GUI program
that needs no DLL beyond Windows' own and carries its icon, version block and
manifest. CORVALITE_EXE names the file."""

import os
import pathlib
import re

import pefile
import pytest

EXE = os.environ.get("CORVALITE_EXE", "")

# DLLs that every Windows 10 has. Anything else (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll, ...) would be missing on the
# user's machine.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "ws2_32.dll", "mswsock.dll", "iphlpapi.dll", "bcrypt.dll", "crypt32.dll", "oleaut32.dll",
    "msvcrt.dll", "ucrtbase.dll", "ntdll.dll", "secur32.dll", "shlwapi.dll",
}

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]

RT_ICON = pefile.RESOURCE_TYPE["RT_ICON"]
RT_GROUP_ICON = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]


@pytest.fixture(scope="module")
def pe():
    assert EXE and os.path.isfile(EXE), f"CORVALITE_EXE does not name a file: {EXE!r}"
    image = pefile.PE(EXE)
    yield image
    image.close()


def resource_data(image, type_id):
    """All resources of one type as (name id, bytes)."""
    out = []
    for entry in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for named in entry.directory.entries:
            for lang in named.directory.entries:
                rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                out.append((named.id, image.get_data(rva, size)))
    return out


def test_is_a_64_bit_gui_program(pe):
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    assert pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]


def test_imports_only_windows_dlls(pe):
    imported = {e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT}
    foreign = {d for d in imported if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-")}
    assert "kernel32.dll" in imported
    assert not foreign, f"DLLs that Windows does not ship: {sorted(foreign)}"


def test_version_block(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x00010003, 0)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00010003, 0)
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    assert strings.get("ProductName") == "Corvalite Finder"
    assert strings.get("FileVersion") == "1.3.0"
    assert strings.get("ProductVersion") == "1.3.0"
    assert strings.get("FileDescription")


def test_manifest(pe):
    manifests = resource_data(pe, RT_MANIFEST)
    # Windows reads resource 1 at process start; a second one would mean the
    # toolchain's default manifest got in beside ours.
    assert [name for name, _ in manifests] == [1]
    text = manifests[0][1].decode("utf-8")
    expected = [
        r'<assemblyIdentity[^>]*name="Corvalite\.Finder"[^>]*version="1\.3\.0\.0"',
        r'<requestedExecutionLevel[^>]*level="asInvoker"',
        r'<dpiAwareness[^>]*>permonitorv2,system</dpiAwareness>',
        r'<dpiAware[^>]*>true/pm</dpiAware>',
        r'<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"',
        r'name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0"',
    ]
    for pattern in expected:
        assert re.search(pattern, text), f"manifest lacks {pattern}"


def test_icon_group_has_seven_sizes(pe):
    groups = resource_data(pe, RT_GROUP_ICON)
    assert len(groups) == 1
    data = groups[0][1]
    reserved, kind, count = (int.from_bytes(data[i:i + 2], "little") for i in (0, 2, 4))
    assert (reserved, kind) == (0, 1)
    icons = dict(resource_data(pe, RT_ICON))
    sizes = []
    for i in range(count):
        entry = data[6 + 14 * i: 6 + 14 * (i + 1)]
        width = entry[0] or 256  # 0 stands for 256
        height = entry[1] or 256
        assert width == height
        icon_id = int.from_bytes(entry[12:14], "little")
        assert icon_id in icons, f"group names icon {icon_id}, which is missing"
        assert len(icons[icon_id]) == int.from_bytes(entry[8:12], "little")
        sizes.append(width)
    assert sorted(sizes) == ICON_SIZES


def ico_images(path):
    """The images of an .ico file, as bytes."""
    data = pathlib.Path(path).read_bytes()
    count = int.from_bytes(data[4:6], "little")
    images = []
    for i in range(count):
        entry = data[6 + 16 * i: 6 + 16 * (i + 1)]
        size = int.from_bytes(entry[8:12], "little")
        offset = int.from_bytes(entry[12:16], "little")
        images.append(data[offset:offset + size])
    return images


def test_icon_is_the_committed_one(pe):
    committed = ico_images(pathlib.Path(__file__).resolve().parents[2] / "resources" / "corvalite-finder.ico")
    carried = [data for _, data in resource_data(pe, RT_ICON)]
    assert sorted(carried) == sorted(committed)

#!/usr/bin/env python3
"""Reads the build files, scripts and workflow of the macOS app and fails,
saying which, on each rule a Mac that did not build the app depends on:

  signing     ad hoc without the hardened runtime, a Developer ID with it
              and a secure timestamp
  system-only the bundle links only what macOS ships: no library copied in,
              ICU as libicucore (renaming off), SQLite and zlib from the SDK,
              no brotli; the build and the bundle check refuse anything else
  icu-age     every ICU function the engine calls is stable since ICU 64 or
              earlier, so macOS 11's libicucore has it (needs a build/)
  universal   arm64 and x86_64, macOS 11.0, in the build and in the check
  grant       the README says how a grant survives rebuilds, and how to
              reset a stale one
  access      the access check tells refusals by SQLite's codes, at the open
              and at the first step
  workflow    installs only what is missing, no node, no auto-update; the
              self-test through Launch Services on an empty HOME and on a
              history; every Mach-O checked; the launch sees the page; packed,
              uploaded, started on other Macs; notarised when it can be
  test-cmd    scripts/test.sh on a Mac runs what applies and names the rest
  page        the permission screen gives the Mac's real steps

    release_rules.py [BUILD_DIR]
"""
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
failures = []


def read(path):
    with open(os.path.join(ROOT, path), encoding='utf-8') as f:
        return f.read()


def rule(name, ok, message):
    if not ok:
        failures.append(f'{name}: {message}')


def code_only(text):
    """CMake or shell text without its comments."""
    return '\n'.join(re.sub(r'(^|\s)#.*$', '', line) for line in text.splitlines())


def check_signing():
    finish = code_only(read('src/app/finish_bundle.cmake'))
    runtime = [m.start() for m in re.finditer(r'--options[ =]runtime', finish)]
    rule('signing', runtime, 'no Developer ID signature gets the hardened runtime')
    for at in runtime:
        opened = finish.rfind('if(', 0, at)
        guard = finish[opened:finish.find('\n', opened)] if opened >= 0 else ''
        between = finish[opened:at]
        rule('signing', 'Developer ID' in guard and 'else()' not in between and 'endif()' not in between,
             'the hardened runtime is not limited to a Developer ID identity (ad hoc code has no team for '
             'library validation)')
    rule('signing', re.search(r'--timestamp(?!=none)', finish) is not None, 'no secure timestamp for a Developer ID')
    app = read('src/app/CMakeLists.txt')
    rule('signing', re.search(r'CHATBLOOMED_CODESIGN_IDENTITY "-"', app) is not None, 'the default identity is not ad hoc')


def check_system_only():
    top, app, finish = read('CMakeLists.txt'), read('src/app/CMakeLists.txt'), read('src/app/finish_bundle.cmake')
    every = '\n'.join(code_only(read(p)) for p in ['CMakeLists.txt', 'src/CMakeLists.txt', 'src/app/CMakeLists.txt',
                                                   'src/app/finish_bundle.cmake', 'tools/CMakeLists.txt'])
    rule('system-only', not re.search(r'fixup_bundle|BundleUtilities|Contents/Frameworks', every),
         'libraries are still copied into the bundle')
    rule('system-only', re.search(r'if\(APPLE\)(?:(?!else\(\)).)*icucore', top, re.S) is not None,
         'on macOS ICU is not the system libicucore')
    rule('system-only', 'U_DISABLE_RENAMING=1' in top, "ICU's renaming is not turned off for libicucore")
    rule('system-only', 'U_SHOW_CPLUSPLUS_API=0' in top, "ICU's C++ API (no stable binary interface) is not hidden")
    apple_icu = re.search(r'if\(APPLE\)(?:(?!endif\(\)).)*?find_package\(ICU', top, re.S)
    rule('system-only', not (apple_icu and 'else()' not in apple_icu.group(0)),
         "macOS looks for ICU's libraries rather than the system's")
    rule('system-only', re.search(r'APPLE AND CHATBLOOMED_PAGE_PACKING STREQUAL "brotli"\)\s*\n\s*message\(FATAL_ERROR', top)
         is not None and 'set(page_packing_default zlib)' in top, 'the macOS page may be packed with brotli')
    rule('system-only', re.search(r'if\(NOT APPLE\)(?:(?!endif\(\)).)*pkg_check_modules\(BROTLI', top, re.S) is not None,
         'brotli is looked for on macOS')
    rule('system-only', 'otool' in finish.lower() and '/usr/lib/|/System/Library/' in finish,
         'the build does not refuse a bundle that loads libraries from outside the system')


def check_icu_age(build):
    """Each ICU function the engine libraries import, with the version the
    headers of this machine's ICU give as its first stable one."""
    if sys.platform == 'darwin':
        print('release rules: icu-age is checked on Linux (ICU headers with their stability notes)')
        return
    libraries = glob.glob(os.path.join(build, 'src', '*.a'))
    if not libraries:
        print(f'release rules: icu-age skipped: no engine libraries in {build}/src')
        return
    names = set()
    for library in libraries:
        out = subprocess.run(['nm', '-u', library], capture_output=True, text=True).stdout
        for symbol in re.findall(r'\bU (u[a-z]*_\w+?)_\d+$', out, re.M):
            names.add(symbol)
    headers = {path: open(path, encoding='utf-8', errors='replace').read().splitlines()
               for path in glob.glob('/usr/include/unicode/*.h')}
    for name in sorted(names):
        since = None
        for lines in headers.values():
            for i, line in enumerate(lines):
                # The declaration: U_CAPI ... U_EXPORT2, then the name.
                declared = re.search(rf'^\s*(U_CAPI\b.*\b)?{name}\s*\(', line) and (
                    'U_CAPI' in line or (i > 0 and 'U_EXPORT2' in lines[i - 1]))
                if declared:
                    for back in range(i - 1, max(i - 60, -1), -1):
                        tag = re.search(r'[@\\](stable|draft|internal|deprecated) ICU (\d+)', lines[back])
                        if tag:
                            since = (tag.group(1), int(tag.group(2)))
                            break
                if since:
                    break
            if since:
                break
        rule('icu-age', since is not None and since[0] == 'stable' and since[1] <= 64,
             f'{name} is {since[0] + " since ICU " + str(since[1]) if since else "not a documented ICU function"}: '
             "macOS 11's libicucore may not have it")
    print(f'release rules: ICU functions called: {", ".join(sorted(names)) or "none"}')


def check_universal():
    top = read('CMakeLists.txt')
    arch = re.search(r'set\(CMAKE_OSX_ARCHITECTURES "([^"]*)"', top)
    rule('universal', arch and set(arch.group(1).split(';')) >= {'arm64', 'x86_64'},
         'the macOS build is not arm64 and x86_64 by default')
    rule('universal', re.search(r'set\(CMAKE_OSX_DEPLOYMENT_TARGET "11\.0"', top) is not None, 'the deployment target is not 11.0')
    plist = read('assets/Info.plist.in')
    rule('universal', re.search(r'<key>LSMinimumSystemVersion</key>\s*<string>@CMAKE_OSX_DEPLOYMENT_TARGET@</string>', plist)
         is not None, 'LSMinimumSystemVersion does not come from the deployment target')
    check = read('scripts/macos/check-bundle.sh')
    for tool in ['lipo -archs', 'vtool -arch', 'otool -arch', 'codesign --verify --strict']:
        rule('universal', tool in check, f'check-bundle.sh does not run {tool} on each binary')
    rule('universal', re.search(r'find "\$app/Contents" -type f', check) is not None and 'Mach-O' in check,
         'check-bundle.sh does not look at every Mach-O file in the bundle')
    rule('universal', 'architectures=(arm64 x86_64)' in check, 'check-bundle.sh does not ask for both architectures')


def check_grant():
    readme = read('README.md')
    rule('grant', 'tccutil reset SystemPolicyAllFiles' in readme, 'the README does not say how to reset a stale grant')
    rule('grant', 'Code Signing' in readme and 'Certificate Assistant' in readme,
         'the README does not say how to make a local code-signing certificate')


def check_access():
    source = read('src/app/access_check.cpp')
    rule('access', 'SQLITE_AUTH' in source and 'SQLITE_CANTOPEN' in source, 'refusals are not told by their codes')
    rule('access', 'AccessStage::query' in source and 'step()' in source,
         'a refusal at the first step (the -wal and -shm files) is not classified')
    rule('access', '"authorization"' not in source and '"unable to open"' not in source,
         "the check still reads SQLite's words")


def check_workflow():
    flow, deps = read('.github/workflows/macos.yml'), read('scripts/install-deps.sh')
    darwin = deps[deps.find('Darwin'):deps.find('packages=(')]
    rule('workflow', 'HOMEBREW_NO_AUTO_UPDATE' in flow and 'HOMEBREW_NO_AUTO_UPDATE=1' in darwin,
         'Homebrew may update itself')
    rule('workflow', not re.search(r'brew install "\$\{[a-z_]+\[@\]\}"', darwin), 'one brew install of a whole list')
    rule('workflow', 'install-deps.sh --no-node' in flow and '--no-node' in darwin, 'the workflow installs node')
    selftest = read('scripts/macos/self-test.sh')
    rule('workflow', re.search(r'open -W -n --env "HOME=\$home"', selftest) is not None and 'mktemp -d' in selftest,
         'the self-test is not started through Launch Services on an empty HOME of its own')
    rule('workflow', len(re.findall(r'self-test\.sh \S+chatbloomed-automation\.app\s*$', flow, re.M)) >= 2 and
         len(re.findall(r'self-test\.sh \S+ --history', flow)) >= 2,
         'the self-test does not run on an empty HOME and on a history, on the building Mac and the others')
    launch = code_only(read('scripts/macos/launch-check.sh'))
    rule('workflow', 'screencapture -x' in launch and re.search(r'python3 \S*window_shows_page\.py', launch),
         'the launch check passes a blank window')
    rule('workflow', 'ditto -c -k' in flow and 'hdiutil create' in flow and 'upload-artifact' in flow,
         'the app is not packed and uploaded')
    rule('workflow', 'download-artifact' in flow and 'needs: build' in flow and 'intel' in flow and
         'Move Homebrew out of the way' in flow, 'the pack is not started on a Mac without Homebrew and on Intel')
    rule('workflow', 'notarytool submit' in flow and 'stapler staple' in flow and '::notice::No Developer ID' in flow,
         'no notarisation, or no word in the log when there is no Developer ID')
    rule('workflow', 'check-bundle.sh build/Chatbloomed.app' in flow, 'the bundle is not checked')


def check_test_command():
    page, fuzz = read('scripts/test.d/20-page.sh'), read('scripts/test.d/50-fuzz.sh')
    sanitize, e2e = read('scripts/test.d/40-sanitizers.sh'), read('scripts/test.d/30-e2e.sh')
    rule('test-cmd', 'Darwin' in page and 'Google Chrome' in page, 'the page suites look for Chromium at a Linux path on a Mac')
    rule('test-cmd', 'Darwin' in fuzz and 'skipped' in fuzz, 'the fuzz run fails on a Mac instead of naming the skip')
    rule('test-cmd', 'Darwin' in sanitize and 'CMAKE_OSX_ARCHITECTURES' in sanitize,
         'the sanitizer build is universal on a Mac, against single-architecture test libraries')
    rule('test-cmd', 'Linux' in e2e and 'exit 0' in e2e, 'the WebKitGTK suite does not step aside on a Mac')


def check_page():
    sources = [p for p in glob.glob(os.path.join(ROOT, 'ui', '**', '*'), recursive=True)
               if os.path.isfile(p) and p.endswith(('.html', '.js'))]
    text = '\n'.join(open(p, encoding='utf-8').read() for p in sources)
    rule('page', re.search(r'Quit (&amp;|&) Reopen', text) is not None,
         'the permission steps do not say that macOS asks to "Quit & Reopen"')
    rule('page', re.search(r'\bpress(es)? (<[^>]+>)?\+', text, re.I) is not None,
         'the permission steps do not say to add the app with +')


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build'))
    for check in (check_signing, check_system_only, check_universal, check_grant, check_access, check_workflow,
                  check_test_command, check_page):
        check()
    check_icu_age(build)
    for failure in failures:
        print(f'release rules: {failure}', file=sys.stderr)
    if failures:
        print(f'release rules: {len(failures)} broken', file=sys.stderr)
        return 1
    print('release rules: all hold')
    return 0


if __name__ == '__main__':
    sys.exit(main())

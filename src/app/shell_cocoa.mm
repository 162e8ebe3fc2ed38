// The window on macOS 11 and later: AppKit and WKWebView.
//
// Same contract as the GTK shell: the page comes from the app's own scheme
// out of the executable, the bridge script is injected at document start,
// page calls arrive through a message handler with a reply and go back as
// JSON text, the slow commands (the access check, the whole-year analysis,
// the lists of years and of backups) run on one worker thread and are
// answered on the main queue, and the website data store is
// non-persistent, so nothing the view does is kept on disk. AppKit has no
// default menu, so the standard one is built here, with About showing the
// product name and version.
#import <Cocoa/Cocoa.h>
#ifndef GNUSTEP  // the Linux compile check's AppKit has no such framework
#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>
#endif
#import <WebKit/WebKit.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.h"
#include "app/card_pictures.h"
#include "app/commands.h"
#include "app/embedded.h"
#include "app/page_bridge.h"
#include "app/self_test.h"
#include "app/shell.h"
#include "app/web_policy.h"

using namespace chatbloomed::app;

namespace {

NSString* to_ns(std::string_view text) {
  NSString* string = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
  return string ? string : @"";
}

std::string from_ns(NSString* string) {
  const char* bytes = string.UTF8String;
  return bytes ? std::string(bytes) : std::string();
}

bool is_app_url(NSURL* url) {
  return url && is_app_address(from_ns(url.absoluteString));
}

constexpr char kRunFailed[] = "running the application failed: ";

// Runs `body`; whatever it throws, C++ or Objective-C, ends the process with
// status 101 and says what. AppKit itself would catch an exception thrown
// from a delegate method, log it and carry on: a process without a window.
template <class Body>
void run_or_fail(const Body& body) {
  @try {
    try {
      body();
    } catch (const std::exception& e) {
      fail_fatally(kRunFailed + std::string(e.what()));
    }
  } @catch (NSException* exception) {
    fail_fatally(kRunFailed + from_ns(exception.name) + ": " + from_ns(exception.reason));
  } @catch (id thrown) {
    fail_fatally(kRunFailed + from_ns([thrown description]));
  }
}

ScreenRect screen_rect(NSRect rect) {
  return {static_cast<int>(std::lround(rect.origin.x)), static_cast<int>(std::lround(rect.origin.y)),
          static_cast<int>(std::lround(rect.size.width)), static_cast<int>(std::lround(rect.size.height))};
}

// The usable part of the window's screen: without menu bar and dock.
NSRect usable_area(NSWindow* window) {
  NSScreen* screen = window.screen;
  if (!screen) screen = NSScreen.mainScreen;
  return screen ? screen.visibleFrame : NSZeroRect;
}

// The page's background as a fixed sRGB colour: the same in light and dark
// appearance, as the page's own is.
NSColor* page_background(unsigned rgb) {
  return [NSColor colorWithSRGBRed:((rgb >> 16) & 0xff) / 255.0
                             green:((rgb >> 8) & 0xff) / 255.0
                              blue:(rgb & 0xff) / 255.0
                             alpha:1.0];
}

}  // namespace

// Serves "/index.html" of the app's scheme from the embedded page.
@interface CBSchemeHandler : NSObject <WKURLSchemeHandler>
@end

@implementation CBSchemeHandler

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
  NSURL* url = task.request.URL;
  std::optional<std::string> page;
  if (is_app_url(url) && from_ns(url.path) == kPagePath) page = expand(kPageFile);
  if (!page) {
    [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain code:NSURLErrorFileDoesNotExist userInfo:nil]];
    return;
  }
  NSData* data = [NSData dataWithBytes:page->data() length:page->size()];
  NSDictionary* headers = @{
    @"Content-Type" : @"text/html; charset=utf-8",
    @"Content-Length" : [NSString stringWithFormat:@"%lu", static_cast<unsigned long>(data.length)],
  };
  NSHTTPURLResponse* response = [[NSHTTPURLResponse alloc] initWithURL:url
                                                            statusCode:200
                                                           HTTPVersion:@"HTTP/1.1"
                                                          headerFields:headers];
  [task didReceiveResponse:response];
  [task didReceiveData:data];
  [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
  // Every task finishes inside start; there is nothing left to stop.
}

@end

// The host side of the command bridge.
@interface CBBridge : NSObject <WKScriptMessageHandlerWithReply>
@property(nonatomic, weak) WKWebView* webView;
// Automation builds only: card pictures are saved here, without the dialog.
@property(nonatomic, copy) NSString* testSaveDirectory;
// Automation builds only: choose_backup takes this folder, without the panel.
@property(nonatomic, copy) NSString* testBackupDirectory;
// The bridge script to inject, carrying this bridge's token.
- (NSString*)pageScript:(const std::string&)bridgeSource;
@end

#ifdef GNUSTEP
// Apple's names (macOS 10.6, 10.12) that GNUstep's AppKit, against which the
// Linux compile check builds this file, lacks.
static const NSBitmapImageFileType NSBitmapImageFileTypePNG = NSPNGFileType;
@interface NSSavePanel (AppleNames)
@property(nullable, copy) NSURL* directoryURL;
@property(copy) NSArray* allowedContentTypes;
@end
@interface UTType : NSObject
@property(class, readonly) UTType* PNG;
@end
typedef NS_ENUM(NSInteger, NSWindowTabbingMode) { NSWindowTabbingModeDisallowed = 2 };
@interface NSWindow (AppleNames)
@property(class) BOOL allowsAutomaticWindowTabbing;
@property NSWindowTabbingMode tabbingMode;
@property(getter=isRestorable) BOOL restorable;
@end
@interface NSApplication (AppleNames)
- (void)activate;
@end
#endif

namespace {

NSData* png_of(NSImage* image) {
  NSBitmapImageRep* bitmap = [NSBitmapImageRep imageRepWithData:image.TIFFRepresentation];
  return [bitmap representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
}

Reply write_png(NSData* png, NSURL* url) {
  NSError* error = nil;
  if (![png writeToURL:url options:NSDataWritingAtomic error:&error]) {
    return save_failed(error ? from_ns(error.localizedDescription) : "the file could not be written");
  }
  return saved_reply(SaveOutcome::saved);
}

// Card pictures of the bridge's web view: its snapshot, the save panel as a
// sheet of its window, the general pasteboard.
class CocoaCardPictures final : public CardPictures {
 public:
  explicit CocoaCardPictures(CBBridge* owner) : m_owner(owner) {}

  void save_picture(const std::string& file_name, std::optional<PictureSize> size, Done done) override {
    CBBridge* owner = m_owner;
    take(size, done, [owner, file_name, done](NSData* png) {
      if (owner.testSaveDirectory.length > 0) {
        NSString* path = [owner.testSaveDirectory stringByAppendingPathComponent:to_ns(file_name)];
        done(write_png(png, [NSURL fileURLWithPath:path isDirectory:NO]));
        return;
      }
      NSWindow* window = owner.webView.window;
      if (!window) {
        done(save_failed("there is no window"));
        return;
      }
      NSSavePanel* panel = [NSSavePanel savePanel];
      NSString* pictures = NSSearchPathForDirectoriesInDomains(NSPicturesDirectory, NSUserDomainMask, YES).firstObject;
      if (pictures) panel.directoryURL = [NSURL fileURLWithPath:pictures isDirectory:YES];
      panel.nameFieldStringValue = to_ns(file_name);
      // The picture is PNG: the panel offers no other type and keeps the
      // extension on the name.
      panel.allowedContentTypes = @[ UTType.PNG ];
      panel.allowsOtherFileTypes = NO;
      [panel beginSheetModalForWindow:window
                    completionHandler:^(NSInteger response) {
                      NSURL* url = panel.URL;
                      done(response == NSModalResponseOK && url ? write_png(png, url)
                                                                : saved_reply(SaveOutcome::cancelled));
                    }];
    });
  }

  void copy_picture(std::optional<PictureSize> size, Done done) override {
    take(size, done, [done](NSData* png) {
      NSPasteboard* pasteboard = NSPasteboard.generalPasteboard;
      [pasteboard declareTypes:@[ NSPasteboardTypePNG ] owner:nil];
      done([pasteboard setData:png forType:NSPasteboardTypePNG] ? Reply::resolve("null")
                                                                : copy_failed("the clipboard refused it"));
    });
  }

 private:
  // Takes a picture of what the view shows now (the page has just hidden
  // its controls) and hands it on as PNG, or answers why it could not. With
  // `size`, the page has made its whole document that size, beyond the
  // window: that rectangle is drawn, at the screen's pixels to the point, so
  // the picture has exactly the size's pixels.
  void take(std::optional<PictureSize> size, const Done& done, std::function<void(NSData*)> use) {
    WKWebView* view = m_owner.webView;
    if (!view) {
      done(picture_failed("there is no window"));
      return;
    }
    // The configuration is set through key-value coding: its class is
    // public, but the WebKit headers this shell is checked against on Linux
    // declare it only by name, and the shell must compile there too.
    id configuration = nil;
    if (size) {
      configuration = [[NSClassFromString(@"WKSnapshotConfiguration") alloc] init];
      [configuration setValue:[NSValue valueWithRect:NSMakeRect(0, 0, size->width, size->height)] forKey:@"rect"];
      CGFloat scale = view.window ? view.window.backingScaleFactor : 1.0;
      [configuration setValue:@(size->width / scale) forKey:@"snapshotWidth"];
    }
    [view takeSnapshotWithConfiguration:configuration
                      completionHandler:^(NSImage* image, NSError* error) {
                        NSData* png = image ? png_of(image) : nil;
                        if (!png) {
                          done(picture_failed(error ? from_ns(error.localizedDescription)
                                                    : "it could not be turned into an image"));
                          return;
                        }
                        use(png);
                      }];
  }

  __weak CBBridge* m_owner;
};

// The folder chooser: an open panel for folders alone, as a sheet of the
// bridge's window.
class CocoaFolderChooser final : public FolderChooser {
 public:
  explicit CocoaFolderChooser(CBBridge* owner) : m_owner(owner) {}

  void choose_folder(const std::string& title, const std::string& start, Chosen chosen) override {
    CBBridge* owner = m_owner;
    if (owner.testBackupDirectory.length > 0) {
      chosen(from_ns(owner.testBackupDirectory));
      return;
    }
    NSWindow* window = owner.webView.window;
    if (!window) {
      chosen(std::nullopt);
      return;
    }
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    panel.canChooseFiles = NO;
    panel.canChooseDirectories = YES;
    panel.allowsMultipleSelection = NO;
    panel.message = to_ns(title);
    if (!start.empty()) panel.directoryURL = [NSURL fileURLWithPath:to_ns(start) isDirectory:YES];
    [panel beginSheetModalForWindow:window
                  completionHandler:^(NSInteger response) {
                    NSURL* url = panel.URL;
                    chosen(response == NSModalResponseOK && url.fileURL ? std::optional<std::string>(from_ns(url.path))
                                                                        : std::nullopt);
                  }];
  }

 private:
  __weak CBBridge* m_owner;
};

}  // namespace

@implementation CBBridge {
  // Declared first, so that it outlives the bridge that points to it.
  std::unique_ptr<CocoaCardPictures> _pictures;
  std::unique_ptr<CocoaFolderChooser> _chooser;
  std::unique_ptr<PageBridge> _bridge;
}

- (instancetype)init {
  if ((self = [super init])) {
    _bridge = std::make_unique<PageBridge>([](std::function<void()> job) {
      dispatch_async(dispatch_get_main_queue(), ^{
        job();
      });
    });
    _pictures = std::make_unique<CocoaCardPictures>(self);
    _bridge->set_card_pictures(_pictures.get());
    _chooser = std::make_unique<CocoaFolderChooser>(self);
    _bridge->set_folder_chooser(_chooser.get());
  }
  return self;
}

- (NSString*)pageScript:(const std::string&)bridgeSource {
  return to_ns(_bridge->page_script(bridgeSource));
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable errorMessage))replyHandler {
  MessageSender sender{from_ns(self.webView.URL.absoluteString), from_ns(message.frameInfo.request.URL.absoluteString),
                       static_cast<bool>(message.frameInfo.isMainFrame)};
  std::string text;
  if ([message.body isKindOfClass:[NSString class]]) text = from_ns((NSString*)message.body);
  void (^reply)(id, NSString*) = [replyHandler copy];
  _bridge->receive(sender, text, [reply](const BridgeAnswer& answer) {
    if (answer.refused) {
      reply(nil, to_ns(answer.text));
    } else {
      reply(to_ns(answer.text), nil);
    }
  });
}

@end

// The web view without a context menu (Back, Reload, Inspect Element) and
// without a drop target: nothing dropped on it is loaded or typed into the
// page. WKUIDelegate offers no context-menu hook on macOS, so the menu is
// emptied as it opens, and an empty menu is not shown.
@interface CBWebView : WKWebView
@end

@implementation CBWebView

- (void)willOpenMenu:(NSMenu*)menu withEvent:(NSEvent*)event {
  while (menu.numberOfItems > 0) [menu removeItemAtIndex:0];
}

- (NSDragOperation)draggingEntered:(id<NSDraggingInfo>)sender {
  return NSDragOperationNone;
}

- (NSDragOperation)draggingUpdated:(id<NSDraggingInfo>)sender {
  return NSDragOperationNone;
}

- (BOOL)prepareForDragOperation:(id<NSDraggingInfo>)sender {
  return NO;
}

- (BOOL)performDragOperation:(id<NSDraggingInfo>)sender {
  return NO;
}

@end

// Keeps the window on the app's page; a click on a link to the product's
// website opens it in the user's browser. Shows the view once the page is
// there (the window's background, the page's own colour, stands in until
// then), and brings the page back on its error screen when the web process
// showing it ends: otherwise the window would stay blank.
@interface CBNavigation : NSObject <WKNavigationDelegate, WKUIDelegate>
@end

@implementation CBNavigation {
  PageEndings _endings;
}

- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
  webView.hidden = NO;
}

- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error {
  webView.hidden = NO;
}

- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error {
  webView.hidden = NO;
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (!_endings.reload_after_ending(PageEndings::Clock::now())) {
    fail_fatally("running the application failed: the page's web process keeps ending");
  }
  [webView loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:to_ns(kPageEndedAddress)]]];
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  // A request for a new window is settled by the UI delegate below, which
  // never makes one.
  if (action.targetFrame == nil) {
    decisionHandler(WKNavigationActionPolicyAllow);
    return;
  }
  bool user_link = is_real_link_click(action.navigationType == WKNavigationTypeLinkActivated, action.buttonNumber);
  switch (decide_navigation({.address = from_ns(action.request.URL.absoluteString), .user_click = user_link})) {
    case NavigationDecision::allow:
      decisionHandler(WKNavigationActionPolicyAllow);
      return;
    case NavigationDecision::open_in_browser:
      [[NSWorkspace sharedWorkspace] openURL:action.request.URL];
      break;
    case NavigationDecision::refuse:
      break;
  }
  decisionHandler(WKNavigationActionPolicyCancel);
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
  bool user_link = is_real_link_click(action.navigationType == WKNavigationTypeLinkActivated, action.buttonNumber);
  if (decide_navigation(
          {.address = from_ns(action.request.URL.absoluteString), .new_window = true, .user_click = user_link}) ==
      NavigationDecision::open_in_browser) {
    [[NSWorkspace sharedWorkspace] openURL:action.request.URL];
  }
  return nil;
}

@end

@interface CBAppDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithContext:(AppContext)context;
- (void)useLaunchOptions:(const LaunchOptions&)options;
@end

@implementation CBAppDelegate {
  AppContext _context;
  NSWindow* _window;
  CBSchemeHandler* _scheme;
  CBBridge* _bridge;
  CBNavigation* _navigation;
  WKWebView* _view;
  LaunchOptions _options;
}

- (instancetype)initWithContext:(AppContext)context {
  if ((self = [super init])) _context = std::move(context);
  return self;
}

- (void)useLaunchOptions:(const LaunchOptions&)options {
  _options = options;
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  run_or_fail([self] { [self openWindow]; });
#if CHATBLOOMED_AUTOMATION
  if (_options.self_test) [self pollSelfTestUntil:[NSDate dateWithTimeIntervalSinceNow:kSelfTestTimeoutSeconds]];
#endif
}

- (void)openWindow {
  const WindowConfig& config = _context.window;
  NSRect frame = NSMakeRect(0, 0, config.width, config.height);
  _window = [[NSWindow alloc] initWithContentRect:frame
                                        styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                                  NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable
                                          backing:NSBackingStoreBuffered
                                            defer:NO];
  if (!_window) fail_fatally("running the application failed: the window could not be created");
  _window.title = to_ns(config.title);
  _window.identifier = to_ns(config.label);
  _window.releasedWhenClosed = NO;
  // Every start is a first start: no window state saved at quit or restored
  // at launch, and no tabs (one window, never merged with another).
  _window.restorable = NO;
  _window.tabbingMode = NSWindowTabbingModeDisallowed;
  _window.backgroundColor = page_background(config.background_rgb);

  _scheme = [CBSchemeHandler new];
  _bridge = [CBBridge new];
  _navigation = [CBNavigation new];

  WKWebViewConfiguration* configuration = [WKWebViewConfiguration new];
  // No caches, cookies, storage or HSTS list on disk: nothing kept between runs.
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  [configuration setURLSchemeHandler:_scheme forURLScheme:to_ns(kAppScheme)];
  WKUserContentController* content = configuration.userContentController;
  WKUserScript* script = [[WKUserScript alloc] initWithSource:[_bridge pageScript:_context.bridge_script]
                                                injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                             forMainFrameOnly:YES
                                               inContentWorld:WKContentWorld.pageWorld];
  [content addUserScript:script];
  [content addScriptMessageHandlerWithReply:_bridge
                               contentWorld:WKContentWorld.pageWorld
                                       name:to_ns(kBridgeHandlerName)];
#if CHATBLOOMED_AUTOMATION
  if (_options.self_test) {
    // The page's checks start once the page is there; the bridge, injected
    // at document start, is there before them.
    [content addUserScript:[[WKUserScript alloc] initWithSource:to_ns(kSelfTestStartScript)
                                                  injectionTime:WKUserScriptInjectionTimeAtDocumentEnd
                                               forMainFrameOnly:YES
                                                 inContentWorld:WKContentWorld.pageWorld]];
  }
#endif

  WKWebView* view = [[CBWebView alloc] initWithFrame:frame configuration:configuration];
  if (!view) fail_fatally("running the application failed: the web view could not be created");
  _view = view;
  // Hidden until the page has loaded, so the window's background, the
  // page's own colour, shows instead of the view's white.
  view.hidden = YES;
  view.navigationDelegate = _navigation;
  view.UIDelegate = _navigation;
  _bridge.webView = view;
#if CHATBLOOMED_AUTOMATION
  if (!_options.test_save_dir.empty()) _bridge.testSaveDirectory = to_ns(_options.test_save_dir);
  if (!_options.test_backup_dir.empty()) _bridge.testBackupDirectory = to_ns(_options.test_backup_dir);
#endif
  _window.contentView = view;

  // Centred in the screen's usable area. AppKit's -center would put it
  // somewhat above the middle.
  NSRect area = usable_area(_window);
  NSSize size = _window.frame.size;
  if (NSIsEmptyRect(area)) {
    [_window center];
  } else {
    [_window setFrameOrigin:NSMakePoint(std::floor(NSMidX(area) - size.width / 2),
                                        std::floor(NSMidY(area) - size.height / 2))];
  }
  [_window makeKeyAndOrderFront:nil];
  // Launch Services brings a launched app to the front; this is for a start
  // from a terminal, where macOS 14 and later may still decline.
  if (@available(macOS 14.0, *)) [NSApp activate];
  [view loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:to_ns(kStartAddress)]]];
}

#if CHATBLOOMED_AUTOMATION
// Reads the page's checks every few milliseconds until they are done or
// `deadline` has passed, then gives the verdict, closes the window and exits.
- (void)pollSelfTestUntil:(NSDate*)deadline {
  if (deadline.timeIntervalSinceNow < 0) {
    [self endSelfTest:report_self_test({"the page's checks did not finish within " +
                                        std::to_string(kSelfTestTimeoutSeconds) + " s"})];
    return;
  }
  __weak CBAppDelegate* weakSelf = self;
  [_view evaluateJavaScript:to_ns(kSelfTestPollScript)
          completionHandler:^(id result, NSError* error) {
            CBAppDelegate* strongSelf = weakSelf;
            if (!strongSelf) return;
            // Before the page is there, the answer may be an error: not done yet.
            if ([result isKindOfClass:[NSString class]] && [(NSString*)result length] > 0) {
              const bool history = strongSelf->_options.self_test_history;
              std::vector<std::string> failures =
                  self_test_failures(from_ns((NSString*)result), [strongSelf measureWindow], history);
              [strongSelf endSelfTest:report_self_test(failures)];
              return;
            }
            [strongSelf performSelector:@selector(pollSelfTestUntil:)
                             withObject:deadline
                             afterDelay:kSelfTestPollMilliseconds / 1000.0];
          }];
}

- (WindowGeometry)measureWindow {
  WindowGeometry geometry;
  ScreenRect content = screen_rect(_view.frame);
  geometry.content_width = content.width;
  geometry.content_height = content.height;
  geometry.frame = screen_rect(_window.frame);
  geometry.screen = screen_rect(usable_area(_window));
  return geometry;
}

- (void)endSelfTest:(int)status {
  [_window close];
  std::exit(status);
}
#endif

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
  return YES;
}

// Nothing is restored, but macOS 14 and later ask, and warn when the answer
// is missing.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
  return YES;
}

- (void)showAbout:(id)sender {
  [NSApp orderFrontStandardAboutPanelWithOptions:@{
    NSAboutPanelOptionApplicationName : to_ns(_context.name),
    NSAboutPanelOptionApplicationVersion : to_ns(_context.version),
    // No build number in parentheses after the version.
    NSAboutPanelOptionVersion : @"",
  }];
}

@end

namespace {

NSMenuItem* add_item(NSMenu* menu, NSString* title, SEL action, NSString* key,
                     NSEventModifierFlags modifiers = NSEventModifierFlagCommand) {
  NSMenuItem* item = [menu addItemWithTitle:title action:action keyEquivalent:key];
  item.keyEquivalentModifierMask = modifiers;
  return item;
}

NSMenu* add_menu(NSMenu* bar, NSString* title) {
  NSMenuItem* holder = [bar addItemWithTitle:title action:nil keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  holder.submenu = menu;
  return menu;
}

// The standard application, File, Edit, View, Window and Help menus. The
// Edit items matter: without them the web view gets no copy or paste keys.
NSMenu* make_main_menu(NSString* name, id about_target) {
  NSMenu* bar = [NSMenu new];

  NSMenu* app = add_menu(bar, name);
  NSMenuItem* about = [app addItemWithTitle:[@"About " stringByAppendingString:name]
                                     action:@selector(showAbout:)
                              keyEquivalent:@""];
  about.target = about_target;
  [app addItem:[NSMenuItem separatorItem]];
  NSMenuItem* services = [app addItemWithTitle:@"Services" action:nil keyEquivalent:@""];
  services.submenu = [[NSMenu alloc] initWithTitle:@"Services"];
  NSApp.servicesMenu = services.submenu;
  [app addItem:[NSMenuItem separatorItem]];
  add_item(app, [@"Hide " stringByAppendingString:name], @selector(hide:), @"h");
  add_item(app, @"Hide Others", @selector(hideOtherApplications:), @"h",
           NSEventModifierFlagCommand | NSEventModifierFlagOption);
  [app addItemWithTitle:@"Show All" action:@selector(unhideAllApplications:) keyEquivalent:@""];
  [app addItem:[NSMenuItem separatorItem]];
  add_item(app, [@"Quit " stringByAppendingString:name], @selector(terminate:), @"q");

  NSMenu* file = add_menu(bar, @"File");
  add_item(file, @"Close Window", @selector(performClose:), @"w");

  NSMenu* edit = add_menu(bar, @"Edit");
  add_item(edit, @"Undo", @selector(undo:), @"z");
  add_item(edit, @"Redo", @selector(redo:), @"z", NSEventModifierFlagCommand | NSEventModifierFlagShift);
  [edit addItem:[NSMenuItem separatorItem]];
  add_item(edit, @"Cut", @selector(cut:), @"x");
  add_item(edit, @"Copy", @selector(copy:), @"c");
  add_item(edit, @"Paste", @selector(paste:), @"v");
  add_item(edit, @"Select All", @selector(selectAll:), @"a");

  NSMenu* view = add_menu(bar, @"View");
  add_item(view, @"Enter Full Screen", @selector(toggleFullScreen:), @"f",
           NSEventModifierFlagCommand | NSEventModifierFlagControl);

  NSMenu* window = add_menu(bar, @"Window");
  add_item(window, @"Minimize", @selector(performMiniaturize:), @"m");
  [window addItemWithTitle:@"Zoom" action:@selector(performZoom:) keyEquivalent:@""];
  NSApp.windowsMenu = window;

  NSMenu* help = add_menu(bar, @"Help");
  NSApp.helpMenu = help;
  return bar;
}

}  // namespace

namespace chatbloomed::app {

int run(const LaunchOptions& options) {
  AppContext context = build_app_context();
  @autoreleasepool {
    // The application holds its delegate weakly. This reference keeps it,
    // and with it the window and the bridge's worker, for the process's life:
    // quitting exits from inside -run, so it is never released, and no
    // static destructor is left to tear the window down at exit behind an
    // analysis that is still running.
    __attribute__((objc_precise_lifetime)) CBAppDelegate* delegate = nil;
    run_or_fail([&] {
      NSWindow.allowsAutomaticWindowTabbing = NO;
      NSApplication* application = [NSApplication sharedApplication];
      [application setActivationPolicy:NSApplicationActivationPolicyRegular];
      NSString* name = to_ns(context.name);
      delegate = [[CBAppDelegate alloc] initWithContext:std::move(context)];
      [delegate useLaunchOptions:options];
      application.delegate = delegate;
      application.mainMenu = make_main_menu(name, delegate);
      [application run];
    });
  }
  return 0;
}

}  // namespace chatbloomed::app

// The window on macOS 11 and later: AppKit and WKWebView.
//
// Same contract as the GTK shell: the page comes from the app's own scheme
// out of the executable, the bridge script is injected at document start,
// page calls arrive through a message handler with a reply and go back as
// JSON text, the access check and the whole-year analysis run on one worker
// thread and are answered on the main queue, and the website data store is
// non-persistent, so nothing the view does is kept on disk. AppKit has no
// default menu, so the standard one is built here, with About showing the
// product name and version.
#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_context.h"
#include "app/commands.h"
#include "app/embedded.h"
#include "app/page_bridge.h"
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

bool is_app_url(NSURL* url) { return url && is_app_address(from_ns(url.absoluteString)); }

// Only a real click counts: WebKit gives the mouse button of a trusted click
// alone. A script's a.click() is also "link activated", and inside the user's
// own click handler even a user gesture, but its button number is 0.
bool is_user_click(WKNavigationAction* action) {
  return action.navigationType == WKNavigationTypeLinkActivated && action.buttonNumber != 0;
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
// The bridge script to inject, carrying this bridge's token.
- (NSString*)pageScript:(const std::string&)bridgeSource;
@end

@implementation CBBridge {
  std::unique_ptr<PageBridge> _bridge;
}

- (instancetype)init {
  if ((self = [super init])) {
    _bridge = std::make_unique<PageBridge>([](std::function<void()> job) {
      dispatch_async(dispatch_get_main_queue(), ^{
        job();
      });
    });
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
// website opens it in the user's browser.
@interface CBNavigation : NSObject <WKNavigationDelegate, WKUIDelegate>
@end

@implementation CBNavigation

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  // A request for a new window is settled by the UI delegate below, which
  // never makes one.
  if (action.targetFrame == nil) {
    decisionHandler(WKNavigationActionPolicyAllow);
    return;
  }
  switch (decide_navigation(from_ns(action.request.URL.absoluteString), false, is_user_click(action))) {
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
  if (decide_navigation(from_ns(action.request.URL.absoluteString), true, is_user_click(action)) ==
      NavigationDecision::open_in_browser) {
    [[NSWorkspace sharedWorkspace] openURL:action.request.URL];
  }
  return nil;
}

@end

@interface CBAppDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithContext:(AppContext)context;
@end

@implementation CBAppDelegate {
  AppContext _context;
  NSWindow* _window;
  CBSchemeHandler* _scheme;
  CBBridge* _bridge;
  CBNavigation* _navigation;
}

- (instancetype)initWithContext:(AppContext)context {
  if ((self = [super init])) _context = std::move(context);
  return self;
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  const WindowConfig& config = _context.window;
  NSRect frame = NSMakeRect(0, 0, config.width, config.height);
  _window = [[NSWindow alloc]
      initWithContentRect:frame
                styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                          NSWindowStyleMaskResizable
                  backing:NSBackingStoreBuffered
                    defer:NO];
  if (!_window) fail_fatally("running the application failed: the window could not be created");
  _window.title = to_ns(config.title);
  _window.identifier = to_ns(config.label);
  _window.releasedWhenClosed = NO;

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
  [content addScriptMessageHandlerWithReply:_bridge contentWorld:WKContentWorld.pageWorld name:to_ns(kBridgeHandlerName)];

  WKWebView* view = [[CBWebView alloc] initWithFrame:frame configuration:configuration];
  if (!view) fail_fatally("running the application failed: the web view could not be created");
  view.navigationDelegate = _navigation;
  view.UIDelegate = _navigation;
  _bridge.webView = view;
  _window.contentView = view;

  [_window center];
  [_window makeKeyAndOrderFront:nil];
  [NSApp activateIgnoringOtherApps:YES];
  [view loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:to_ns(kStartAddress)]]];
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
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

// The application holds its delegate weakly; this keeps it for the
// process's life.
CBAppDelegate* g_delegate = nil;

}  // namespace

namespace chatbloomed::app {

int run(const LaunchOptions&) {
  AppContext context = build_app_context();
  @autoreleasepool {
    NSApplication* application = [NSApplication sharedApplication];
    [application setActivationPolicy:NSApplicationActivationPolicyRegular];
    NSString* name = to_ns(context.name);
    g_delegate = [[CBAppDelegate alloc] initWithContext:std::move(context)];
    application.delegate = g_delegate;
    application.mainMenu = make_main_menu(name, g_delegate);
    [application run];
  }
  return 0;
}

}  // namespace chatbloomed::app

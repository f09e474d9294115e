// Root view; the frame and screens are built in AppShell's own work.
export default function AppShell() {
  return <div className="app-root" />;
}

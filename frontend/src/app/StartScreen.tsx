export function StartScreen() {
  return (
    <main className="startup-screen">
      <div className="startup-card" role="status" aria-live="polite">
        <img className="startup-logo" src="/quill-stone-logo.png" alt="Quillstone" />
        <div className="startup-spinner" aria-hidden="true" />
        <h1>Quillstone is starting</h1>
        <p>Preparing your local workspace.</p>
        <div className="startup-progress" aria-hidden="true">
          <div className="startup-progress-bar" />
        </div>
      </div>
    </main>
  );
}

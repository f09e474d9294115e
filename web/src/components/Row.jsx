// A label and its value on one line of a panel.
export default function Row({ k, children }) {
  return (
    <div className="item">
      <span className="k">{k}</span>
      <span className="v">{children}</span>
    </div>
  );
}
